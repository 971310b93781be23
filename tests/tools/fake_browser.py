#!/usr/bin/env python3
"""A stand-in for the user's browser, made the default https handler by tests.

    fake_browser.py --ca CA --out FILE URL

Opens URL (trusting only CA), follows its redirect to the loopback listener without a
proxy, and writes the listener's answer to FILE as the status on the first line and
the body after it (written whole: a temporary file renamed into place). Every step
goes to FILE.log.
"""
import argparse
import os
import ssl
import sys
import urllib.error
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("url")
    args = parser.parse_args()
    log = open(args.out + ".log", "a", encoding="utf-8")
    log.write(f"open {args.url}\n")
    log.flush()

    context = ssl.create_default_context(cafile=args.ca)
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                         urllib.request.HTTPSHandler(context=context),
                                         NoRedirect())
    try:
        opener.open(args.url, timeout=60)
        log.write("no redirect\n")
        return 1
    except urllib.error.HTTPError as answer:
        location = answer.headers.get("Location")
    log.write(f"redirect {location}\n")
    log.flush()
    try:
        with opener.open(location, timeout=120) as page:
            status, body = page.status, page.read()
    except urllib.error.HTTPError as answer:
        status, body = answer.code, answer.read()
    log.write(f"status {status}\n")
    partial = args.out + ".part"
    with open(partial, "wb") as out:
        out.write(f"{status}\n".encode() + body)
    os.rename(partial, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
