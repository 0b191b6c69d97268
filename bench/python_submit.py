#!/usr/bin/python3
"""One submission with Python's own mail modules, for comparison.

Builds the message with the email package (which encodes the subject, the
body and the attachment itself) and sends it with smtplib, ending with
QUIT, as one process start to end like the other programs measured.

Usage: python_submit.py --port N --from ADDR --to ADDR [--to ADDR ...] FILE
"""

import argparse
import smtplib
import sys
from email.message import EmailMessage
from pathlib import Path

SUBJECT = 'VUSK病毒样本收集体系提交"病毒样本文件"-Sample file'
BODY = ('该文件是用户提交的"病毒样本文件"\r\n如果加密 请尝试密码"qelmo"\r\n'
        "Submitters think this file is virus or Malware!\r\n"
        "If the file encryption ,Please try password: qelmo\r\n\r\n用户要说的话：\r\nUsers want to say：\r\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--from", dest="sender", required=True)
    parser.add_argument("--to", action="append", required=True)
    parser.add_argument("file", type=Path)
    args = parser.parse_args()

    message = EmailMessage()
    message["From"] = args.sender
    message["To"] = ",".join(args.to)
    message["Subject"] = SUBJECT
    message.set_content(BODY)
    message.add_attachment(args.file.read_bytes(), maintype="application", subtype="octet-stream",
                           filename=args.file.name)
    with smtplib.SMTP(args.host, args.port, timeout=30) as server:
        server.send_message(message, args.sender, args.to)
    return 0


if __name__ == "__main__":
    sys.exit(main())
