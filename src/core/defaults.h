#pragma once

#include <chrono>
#include <cstdint>

// The values the program uses when nothing else is said: the settings file,
// the transport and the command line take them from here, and the texts that
// state one name it in their table (`${kFileSizeLimitMegabytes}`), so the
// build writes its number from this header.
namespace vusk::defaults {

// Submission with STARTTLS or without TLS, and with TLS from the first byte.
inline constexpr int kSmtpPort = 25;
inline constexpr int kSmtpsPort = 465;
// The account's mailbox over IMAP with TLS from the first byte, and with
// STARTTLS.
inline constexpr int kImapsPort = 993;
inline constexpr int kImapPort = 143;

// How long the server may stay silent before a reply counts as lost.
//
// A reply before the final dot may take a minute: servers slow their
// answers on purpose (after a failed log-in, while they check a recipient),
// and RFC 5321 (4.5.3.2) asks clients to wait minutes.
inline constexpr int kReplyTimeoutMs = 60'000;
// The answer to a whole message, which servers that scan it give late.
inline constexpr int kFinalReplyTimeoutMs = 600'000;

// How long a connection may take to be made, and the longest wait for
// progress while writing or during a TLS handshake.
inline constexpr std::chrono::milliseconds kConnectTimeout{30'000};
inline constexpr std::chrono::milliseconds kIoTimeout{2'000};

// How long the password command may take to print the secret: a token
// tool that refreshes an access token makes a request or two; one that
// hangs must not hold the log-in for ever.
inline constexpr std::chrono::milliseconds kPasswordCommandLimit{60'000};

// How long the account's mailbox is watched for the vendors' answers
// after a send, and how often a server without IDLE is asked for news.
inline constexpr int kTrackMinutes = 15;
inline constexpr std::chrono::seconds kImapPollInterval{30};

// Files of this many bytes or more are refused: a decimal 20 MB, as the
// refusal's text says.
inline constexpr std::int64_t kFileSizeLimitMegabytes = 20;
inline constexpr std::int64_t kFileSizeLimit = kFileSizeLimitMegabytes * 1'000'000;

}  // namespace vusk::defaults
