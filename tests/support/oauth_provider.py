#!/usr/bin/python3
"""A stand-in for an OAuth 2.0 identity provider, for the tests: the device
authorization endpoint (RFC 8628) and the token endpoint (RFC 6749), over
HTTPS with the test's certificate, on 127.0.0.1.

    oauth_provider.py --cert server.pem --key server.key --ready-file F \
        --access-token-file T --log-file L

The client ID chooses how the user "answers" at the provider's page:

    vusk-test-client   two polls pending, the second as slow_down, then the tokens
    quick-client       one poll pending, then the tokens
    denying-client     one poll pending, then access_denied
    expiring-client    expired_token at the first poll
    revoked-client     the tokens at once; every refresh token then refused, as revoked

The device flow hands out a refresh token and an access token no server
takes; the refresh grant hands out the access token of --access-token-file
(the relay's account secret) and a new refresh token, retiring the one it
was given, as rotating providers do. An unknown or retired refresh token
is answered with invalid_grant. /redirect answers
307 to a plain http address, /large a body of 100 KiB. Each request to the
two endpoints is logged as one line:
"device CLIENT", "poll CLIENT ANSWER", "refresh ANSWER".
"""
import argparse
import http.server
import json
import secrets
import ssl
import sys
import threading
import urllib.parse
from pathlib import Path

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
SCRIPTS = {
    "vusk-test-client": ["authorization_pending", "slow_down", "tokens"],
    "quick-client": ["authorization_pending", "tokens"],
    "denying-client": ["authorization_pending", "access_denied"],
    "expiring-client": ["expired_token"],
    "revoked-client": ["tokens"],
}


class Provider:
    def __init__(self, access_token: str, log_file: Path):
        self.lock = threading.Lock()
        self.access_token = access_token
        self.log_file = log_file
        self.devices = {}  # device_code -> [client_id, polls so far]
        self.refresh_tokens = set()

    def log(self, line: str):
        with self.log_file.open("a", encoding="utf-8") as log:
            log.write(line + "\n")

    def new_refresh_token(self) -> str:
        token = "refresh-" + secrets.token_hex(12)
        self.refresh_tokens.add(token)
        return token


class Handler(http.server.BaseHTTPRequestHandler):
    provider: Provider = None
    base: str = ""

    def log_message(self, *_):
        pass

    def answer(self, status: int, document: dict):
        body = json.dumps(document).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def error(self, code: str, description: str = ""):
        document = {"error": code}
        if description:
            document["error_description"] = description
        self.answer(400, document)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        if self.headers.get("Content-Type", "") != "application/x-www-form-urlencoded":
            return self.error("invalid_request", "expected a form")
        form = {k: v[0] for k, v in urllib.parse.parse_qs(self.rfile.read(length).decode(), strict_parsing=True).items()}
        if self.path == "/redirect":
            # Where a form must not follow: a client that does would send
            # the refresh token in the clear.
            self.send_response(307)
            self.send_header("Location", "http://127.0.0.1:9/token")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/large":
            return self.answer(200, {"access_token": "x" * (100 * 1024)})
        with self.provider.lock:
            if self.path == "/device":
                return self.device(form)
            if self.path == "/token":
                return self.token(form)
        self.answer(404, {"error": "not_found"})

    def device(self, form):
        client = form.get("client_id", "")
        if client not in SCRIPTS or not form.get("scope"):
            return self.error("invalid_client", "unknown client")
        device_code = "device-" + secrets.token_hex(8)
        self.provider.devices[device_code] = [client, 0]
        self.provider.log(f"device {client}")
        self.answer(200, {
            "device_code": device_code,
            "user_code": "WDJB-MJHT",
            "verification_uri": self.base + "/activate",
            "verification_uri_complete": self.base + "/activate?user_code=WDJB-MJHT",
            "expires_in": 120,
            "interval": 1,
        })

    def token(self, form):
        grant = form.get("grant_type")
        if grant == DEVICE_GRANT:
            return self.poll(form)
        if grant == "refresh_token":
            return self.refresh(form)
        return self.error("unsupported_grant_type")

    def poll(self, form):
        device = self.provider.devices.get(form.get("device_code", ""))
        if not device or device[0] != form.get("client_id"):
            return self.error("invalid_grant", "unknown device code")
        client, polls = device
        step = SCRIPTS[client][min(polls, len(SCRIPTS[client]) - 1)]
        device[1] += 1
        self.provider.log(f"poll {client} {step}")
        if step != "tokens":
            return self.error(step)
        del self.provider.devices[form["device_code"]]
        self.answer(200, {
            "token_type": "Bearer",
            "access_token": "device-flow-access-" + secrets.token_hex(8),
            "expires_in": 3599,
            "refresh_token": self.provider.new_refresh_token(),
        })

    def refresh(self, form):
        token = form.get("refresh_token", "")
        if token not in self.provider.refresh_tokens or form.get("client_id") == "revoked-client":
            self.provider.log("refresh invalid_grant")
            return self.error("invalid_grant", "Token has been expired or revoked.")
        self.provider.refresh_tokens.discard(token)
        self.provider.log("refresh ok")
        self.answer(200, {
            "token_type": "Bearer",
            "access_token": self.provider.access_token,
            "expires_in": 3599,
            "refresh_token": self.provider.new_refresh_token(),
        })


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", type=Path, required=True)
    parser.add_argument("--key", type=Path, required=True)
    parser.add_argument("--ready-file", type=Path, required=True)
    parser.add_argument("--access-token-file", type=Path, required=True)
    parser.add_argument("--log-file", type=Path, required=True)
    args = parser.parse_args()

    Handler.provider = Provider(args.access_token_file.read_text(encoding="utf-8").strip(), args.log_file)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    Handler.base = f"https://127.0.0.1:{port}"
    args.log_file.touch()
    temporary = args.ready_file.with_suffix(".tmp")
    temporary.write_text(str(port))
    temporary.rename(args.ready_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
