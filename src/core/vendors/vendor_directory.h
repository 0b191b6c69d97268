#pragma once

#include <array>
#include <string_view>

namespace vusk::vendors {

inline constexpr int kVendorCount = 16;

// The two kinds of submission; vendors take each at a place of its own.
enum class SubmissionKind { sample, falsePositive };
inline constexpr std::array kSubmissionKinds{SubmissionKind::sample, SubmissionKind::falsePositive};

// How well the public record backs a route: the vendor's own word, public
// lists with nothing against them, or a weak or doubtful lead.
enum class Confidence { high, medium, low };

// Where a vendor takes one kind of submission.
struct Route {
  std::string_view mailbox;   // plain ASCII address; empty: it takes this kind by no mail
  std::string_view portal;    // the vendor's web form for this kind (http or https); empty: none known
  Confidence confidence;      // of the mailbox, or of "no mail" when there is none
  std::string_view evidence;  // what the record says, in a few words (ASCII)

  bool takesMail() const { return !mailbox.empty(); }
};

// One vendor: its box in the window and where it takes submissions, with
// where those facts come from.
struct VendorRow {
  int row;                        // 1..16, the order Select all visits
  std::string_view checkBoxName;  // the window layout's name of the box (UTF-8)
  std::string_view caption;       // the box's caption (GBK)
  std::string_view name;          // the vendor's name in ASCII (help texts)
  Route sample;
  Route falsePositive;
  std::string_view statedPassword;   // the archive password the vendor asks for; empty: not stated
  std::string_view statedSizeLimit;  // the largest file it takes, as it states it; empty: not stated
  std::string_view sources;          // where the facts come from
  std::string_view checked;          // when they were last checked (ISO 8601)

  const Route& route(SubmissionKind kind) const { return kind == SubmissionKind::sample ? sample : falsePositive; }
};

// The sixteen vendors in table order: the one list of them, and of where
// they take submissions, that the windows, the command line and the
// settings use. A deployer's settings may name other mailboxes
// (vendor_mailboxes.h); the portals are the directory's alone.
const std::array<VendorRow, kVendorCount>& vendorDirectory();

// Row 1..16 of the directory.
const VendorRow& vendorAt(int row);

// True for an address a browser may be handed: http or https, printable
// ASCII without blanks or quotes.
bool isWebAddress(std::string_view address);

}  // namespace vusk::vendors
