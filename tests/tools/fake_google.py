#!/usr/bin/env python3
"""A loopback stand-in for Google's sign-in and the YouTube Data API, for tests.

    fake_google.py DIR [options]

DIR is a private folder of the test. The server makes a self-signed certificate for
127.0.0.1 there (as loopback_https.py does), listens on an ephemeral port of 127.0.0.1,
prints the port and then the CA file's path, each on a line of its own, then the port of
a plain-HTTP listener beside it that serves the same paths, and serves until its
lifetime is over or it is killed.

It serves:
    GET    /o/oauth2/v2/auth            302 to redirect_uri with state and a code
    POST   /token                       code grant (PKCE S256 checked) and refresh grant
    POST   /revoke                      revocation
    GET    /youtube/v3/channels         the channel of the signed-in account
    GET    /youtube/v3/videos?id=a%2Cb  the list: the items of the video table with those ids
    GET    /vi/...  (and any other path) a file of DIR/files/ at that path (image/jpeg)
    DELETE /youtube/v3/videos?id=       deletion
    PUT    /youtube/v3/videos?part=snippet
    POST   /upload/youtube/v3/videos    a resumable upload: Location of a session
    PUT    /upload/session/ID           body transfers and status queries

Uploads are kept in DIR/uploads/ID.bin, written at the Content-Range offset; a transfer
whose start is not the stored length is refused with 400, so a lost or duplicated byte
shows. Every request is appended to DIR/log.jsonl as a JSON object: method, path, query,
headers (names in lower case), body_length, client_port, scheme ("https" or "http"), and
body for requests other than uploads. A body sent by a knob (below) adds an entry with
method "SENT", its path and scheme, and "sent", the body bytes written before the answer
ended or the client went away.

The video table is DIR/videos.json, read again for every list request: a JSON array of
items as the Data API answers them ({"id": .., "snippet": {..}, "contentDetails": {..},
"status": {..}}). "{base}" and "{plain}" anywhere in it become the HTTPS and the plain
base address ("https://127.0.0.1:PORT"). The list answers the items of the asked ids that
the table holds, in the order asked; with --any-video an id without an item gets a made-up
one whose thumbnails are {base}/vi/ID/mqdefault.jpg and {base}/vi/ID/default.jpg (none
with --no-thumbnails). With --thumbnail-file FILE, a GET under /vi/ that DIR/files/ has
no file for answers FILE.

Knobs per path are DIR/knobs.json, read again for every request: a JSON object from a
path ("/vi/a/mqdefault.jpg"), or a method and a path ("GET /youtube/v3/videos"), to
    {"hold": NAME}       wait until DIR/NAME exists (DIR/NAME.waiting shows the wait), then
                         go on as below or, without an answer of the knob, as usual
    {"delay": S}         wait S seconds first
    {"status": N, "body": TEXT or JSON, "headers": {..}, "location": URL (status 302
     unless given), "file": PATH (the body from a file), "length": N (the Content-Length
     to declare), "chunked": N (N bytes of 0xFF sent chunked, no length declared),
     "stall_after": N (send N body bytes, then nothing), "stall": true (never answer)}
    {"times": N}         only the first N requests of that key (default: all)
A knob with none of the answer keys (status, body, location, file, chunked, stall)
answers as usual after its hold and delay; the log entry is then written after them.

Faults are scripted by options (see --help). --rule takes a JSON object
    {"when": KIND, "status": N, "body": TEXT, "headers": {..}, "times": N}
that answers the next `times` requests of that kind (0: all) with that status and body,
where KIND is one of auth, token, refresh, revoke, channels, list, delete, rename, init,
body (answered after the whole body was read and stored) and query (a status query).
"""
import argparse
import base64
import datetime
import hashlib
import http.server
import json
import os
import socket
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_https import Server, serve_https  # noqa: E402

READ_PIECE = 1024 * 1024
SEND_PIECE = 64 * 1024
ANSWER_KEYS = ("status", "body", "location", "file", "chunked", "stall")
AUTH_ERROR = {"error": {"code": 401, "message": "Request had invalid authentication credentials.",
                        "errors": [{"reason": "authError", "message": "Invalid Credentials"}]}}


class State:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.lock = threading.Lock()
        self.codes = {}          # code -> (challenge, method, redirect_uri, client_id)
        self.refresh_tokens = set()
        self.access_tokens = set()
        self.token_count = 0
        self.sessions = {}       # id -> dict(size, stored, privacy, title, done, video)
        self.session_count = 0
        self.drops_left = 1 if args.drop_after is not None else 0
        self.holds_left = 1 if args.hold_after is not None else 0
        self.rules = [dict(r) for r in (json.loads(text) for text in args.rule)]
        for rule in self.rules:
            rule.setdefault("times", 1)
            rule["used"] = 0
        if args.refresh_token:
            self.refresh_tokens.add(args.refresh_token)
        self.knob_uses = {}      # knob key -> requests it answered
        self.base = ""
        self.plain = ""

    def read_json(self, name, default):
        """DIR/name as JSON with the base addresses put in, or `default` without it."""
        try:
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            return default
        return json.loads(text.replace("{base}", self.base).replace("{plain}", self.plain))

    def knob_for(self, method, path):
        knobs = self.read_json("knobs.json", {})
        for key in (f"{method} {path}", path):
            knob = knobs.get(key)
            if knob is None:
                continue
            with self.lock:
                used = self.knob_uses.get(key, 0)
                if knob.get("times", 0) and used >= knob["times"]:
                    return None
                self.knob_uses[key] = used + 1
            return knob
        return None

    def new_access_token(self):
        self.token_count += 1
        token = f"at-{self.token_count}"
        self.access_tokens.add(token)
        return token

    def rule_for(self, kind):
        with self.lock:
            for rule in self.rules:
                if rule["when"] != kind:
                    continue
                if rule["times"] == 0 or rule["used"] < rule["times"]:
                    rule["used"] += 1
                    return rule
        return None


def made_up_video(video_id, base, channel_id, thumbnails=True):
    """An item for an id the table does not hold (--any-video): its date follows the id."""
    stamp = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(
        seconds=int.from_bytes(hashlib.sha256(video_id.encode()).digest()[:3], "big"))
    item = {"kind": "youtube#video", "id": video_id,
            "snippet": {"publishedAt": stamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
                        "channelId": channel_id, "title": f"Ролик {video_id}",
                        "description": "Записано в Kestrava.",
                        "thumbnails": {
                            "default": {"url": f"{base}/vi/{video_id}/default.jpg",
                                        "width": 120, "height": 90},
                            "medium": {"url": f"{base}/vi/{video_id}/mqdefault.jpg",
                                       "width": 320, "height": 180}},
                        "channelTitle": "Канал", "categoryId": "20"},
            "contentDetails": {"duration": "PT1M5S", "dimension": "2d", "definition": "hd"},
            "status": {"uploadStatus": "processed", "privacyStatus": "private"}}
    if not thumbnails:
        del item["snippet"]["thumbnails"]
    return item


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None
    scheme = "https"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body go out in separate writes: without this, each answer on a
        # kept-alive connection waits for the client's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    # --- plumbing ---

    def split(self):
        path, _, query = self.path.partition("?")
        return path, query

    def log_request_entry(self, body_length, body=None):
        path, query = self.split()
        entry = {"method": self.command, "path": path, "query": query,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body_length": body_length, "client_port": self.client_address[1],
                 "scheme": self.scheme}
        if body is not None:
            entry["body"] = body.decode("utf-8", "replace")
        self.append_log(entry)

    def append_log(self, entry):
        with self.state.lock:
            with open(os.path.join(self.state.folder, "log.jsonl"), "a", encoding="utf-8") as log:
                log.write(json.dumps(entry, ensure_ascii=False) + "\n")

    # --- knobs ---

    def knob(self):
        """Applies the knob of this request, if any; true when it answered the request."""
        path, _ = self.split()
        knob = self.state.knob_for(self.command, path)
        if knob is None:
            return False
        if "hold" in knob:
            self.wait_for(knob["hold"])
        if knob.get("delay"):
            time.sleep(knob["delay"])
        if not any(key in knob for key in ANSWER_KEYS):
            return False
        if path != "/o/oauth2/v2/auth" and not path.startswith("/upload/"):
            self.read_small_body()
        else:
            self.log_request_entry(0)
        if knob.get("stall"):
            self.close_connection = True
            time.sleep(3600)
            return True
        self.knob_answer(path, knob)
        return True

    def knob_answer(self, path, knob):
        body = knob.get("body", b"")
        if "file" in knob:
            name = knob["file"]
            with open(name if os.path.isabs(name) else self.files_path(name), "rb") as f:
                body = f.read()
        elif isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        status = knob.get("status", 302 if "location" in knob else 200)
        sent = 0
        try:
            self.send_response(status)
            for name, value in knob.get("headers", {}).items():
                self.send_header(name, value)
            if "location" in knob:
                self.send_header("Location", knob["location"])
            if "chunked" in knob:
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                sent = self.send_chunked(knob["chunked"])
            else:
                self.send_header("Content-Length", str(knob.get("length", len(body))))
                self.end_headers()
                limit = min(len(body), knob.get("stall_after", len(body)))
                while sent < limit:
                    piece = body[sent:min(limit, sent + SEND_PIECE)]
                    self.wfile.write(piece)
                    sent += len(piece)
                self.wfile.flush()
        except OSError:
            self.close_connection = True
        self.append_log({"method": "SENT", "path": path, "sent": sent, "scheme": self.scheme})
        if "stall_after" in knob:
            self.close_connection = True
            time.sleep(3600)

    def send_chunked(self, total):
        sent = 0
        piece = b"\xff" * SEND_PIECE
        while sent < total:
            n = min(SEND_PIECE, total - sent)
            self.wfile.write(b"%x\r\n" % n + piece[:n] + b"\r\n")
            sent += n
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        return sent

    def files_path(self, path):
        """`path` (a request path or a knob's relative file) under DIR/files/."""
        root = os.path.join(self.state.folder, "files")
        full = os.path.normpath(os.path.join(root, path.lstrip("/")))
        return full if full.startswith(root + os.sep) else root

    def read_small_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.log_request_entry(len(body), body)
        return body

    def answer(self, status, body=b"", headers=None, content_type="application/json; charset=UTF-8"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def answer_rule(self, rule):
        self.answer(rule.get("status", 500), rule.get("body", ""), rule.get("headers"))

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def authorized(self):
        value = self.headers.get("Authorization", "")
        with self.state.lock:
            ok = value.startswith("Bearer ") and value[7:] in self.state.access_tokens
        if not ok:
            self.answer(401, AUTH_ERROR, {"WWW-Authenticate": "Bearer"})
        return ok

    # --- sign-in ---

    def do_GET(self):
        if self.knob():
            return
        path, query = self.split()
        if path == "/o/oauth2/v2/auth":
            return self.auth(query)
        self.read_small_body()
        if path == "/youtube/v3/channels":
            return self.channels()
        if path == "/youtube/v3/videos":
            return self.video_list(query)
        self.serve_file(path)

    def auth(self, query):
        self.log_request_entry(0)
        rule = self.state.rule_for("auth")
        if rule:
            return self.answer_rule(rule)
        params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        redirect = params.get("redirect_uri", "")
        args = self.state.args
        if args.auth_error is not None:
            target = f"{redirect}/?state={params.get('state', '')}"
            if args.auth_error:
                target += f"&error={args.auth_error}"
        else:
            code = args.code
            with self.state.lock:
                self.state.codes[urllib.parse.unquote_plus(code)] = (
                    params.get("code_challenge"), params.get("code_challenge_method"),
                    redirect, params.get("client_id"))
            target = f"{redirect}/?state={params.get('state', '')}&code={code}&scope=x"
        self.answer(302, "", {"Location": target})

    def token(self, form):
        args = self.state.args
        grant = form.get("grant_type")
        if grant == "authorization_code":
            rule = self.state.rule_for("token")
            if rule:
                return self.answer_rule(rule)
            with self.state.lock:
                expected = self.state.codes.pop(form.get("code"), None)
            if expected is None:
                return self.answer(400, {"error": "invalid_grant", "error_description": "Bad code."})
            challenge, method, redirect, client_id = expected
            verifier = form.get("code_verifier", "")
            digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest())
            if (method != "S256" or digest.rstrip(b"=").decode() != challenge
                    or form.get("redirect_uri") != redirect or form.get("client_id") != client_id):
                return self.answer(400, {"error": "invalid_grant",
                                         "error_description": "PKCE or redirect mismatch."})
            answer = {"token_type": "Bearer", "expires_in": 3599, "scope": args.scope}
            with self.state.lock:
                if not args.no_access_token:
                    answer["access_token"] = self.state.new_access_token()
                if not args.no_refresh_token:
                    answer["refresh_token"] = "rt-1"
                    self.state.refresh_tokens.add("rt-1")
            return self.answer(200, answer)
        if grant == "refresh_token":
            rule = self.state.rule_for("refresh")
            if rule:
                return self.answer_rule(rule)
            with self.state.lock:
                known = form.get("refresh_token") in self.state.refresh_tokens
                if known and not args.revoked:
                    return self.answer(200, {"access_token": self.state.new_access_token(),
                                             "token_type": "Bearer", "expires_in": 3599})
            return self.answer(400, {"error": "invalid_grant",
                                     "error_description": "Token has been expired or revoked."})
        self.answer(400, {"error": "unsupported_grant_type"})

    def channels(self):
        rule = self.state.rule_for("channels")
        if rule:
            return self.answer_rule(rule)
        if not self.authorized():
            return
        args = self.state.args
        if args.no_channel:
            return self.answer(200, {"kind": "youtube#channelListResponse", "items": []})
        item = {"snippet": {"title": args.channel_title}}
        if args.channel_id:
            item["id"] = args.channel_id
        self.answer(200, {"kind": "youtube#channelListResponse", "items": [item]})

    def video_list(self, query):
        rule = self.state.rule_for("list")
        if rule:
            return self.answer_rule(rule)
        if not self.authorized():
            return
        params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        asked = [i for i in params.get("id", "").split(",") if i]
        table = {}
        for item in self.state.read_json("videos.json", []):
            if isinstance(item, dict) and isinstance(item.get("id"), str):
                table.setdefault(item["id"], item)
        items = []
        args = self.state.args
        for video_id in asked:
            if video_id in table:
                items.append(table[video_id])
            elif args.any_video:
                items.append(made_up_video(video_id, self.state.base, args.channel_id,
                                           not args.no_thumbnails))
        self.answer(200, {"kind": "youtube#videoListResponse",
                          "pageInfo": {"totalResults": len(items), "resultsPerPage": len(items)},
                          "items": items})

    def serve_file(self, path):
        full = self.files_path(path)
        if not os.path.isfile(full) and path.startswith("/vi/") and self.state.args.thumbnail_file:
            full = self.state.args.thumbnail_file
        if not os.path.isfile(full):
            return self.answer(404, {"error": {"code": 404, "message": "Not Found"}})
        with open(full, "rb") as f:
            self.answer(200, f.read(), content_type="image/jpeg")

    # --- form and API posts ---

    def do_POST(self):
        if self.knob():
            return
        path, query = self.split()
        if path == "/upload/youtube/v3/videos":
            return self.start_upload()
        body = self.read_small_body()
        form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
        if path == "/token":
            return self.token(form)
        if path == "/revoke":
            rule = self.state.rule_for("revoke")
            return self.answer_rule(rule) if rule else self.answer(200, {})
        self.answer(404, {"error": {"code": 404, "message": "Not Found"}})

    def do_DELETE(self):
        if self.knob():
            return
        path, query = self.split()
        self.read_small_body()
        if path != "/youtube/v3/videos":
            return self.answer(404, {"error": {"code": 404, "message": "Not Found"}})
        rule = self.state.rule_for("delete")
        if rule:
            return self.answer_rule(rule)
        if self.authorized():
            self.answer(204)

    def rename(self):
        body = self.read_small_body()
        rule = self.state.rule_for("rename")
        if rule:
            return self.answer_rule(rule)
        if self.authorized():
            self.answer(200, json.loads(body or b"null"))

    # --- uploads ---

    def start_upload(self):
        body = self.read_small_body()
        rule = self.state.rule_for("init")
        if rule:
            return self.answer_rule(rule)
        if not self.authorized():
            return
        try:
            meta = json.loads(body)
            size = int(self.headers["X-Upload-Content-Length"])
        except (ValueError, TypeError, KeyError):
            return self.answer(400, {"error": {"code": 400, "message": "Bad metadata"}})
        with self.state.lock:
            self.state.session_count += 1
            sid = f"s{self.state.session_count}"
            self.state.sessions[sid] = {
                "size": size, "stored": 0, "done": False,
                "video": f"vid{self.state.session_count:08d}",
                "privacy": meta.get("status", {}).get("privacyStatus", ""),
                "title": meta.get("snippet", {}).get("title", "")}
        open(self.upload_file(sid), "wb").close()
        headers = {} if self.state.args.no_location else {
            "Location": f"https://127.0.0.1:{self.server.server_address[1]}/upload/session/{sid}"}
        self.answer(200, "", headers)

    def upload_file(self, sid):
        return os.path.join(self.state.folder, "uploads", f"{sid}.bin")

    def video_answer(self, session):
        privacy = self.state.args.privacy_answer or session["privacy"]
        return {"kind": "youtube#video", "id": session["video"],
                "snippet": {"title": session["title"], "categoryId": "20"},
                "status": {"privacyStatus": privacy, "uploadStatus": "uploaded"}}

    def do_PUT(self):
        if self.knob():
            return
        path, query = self.split()
        if path == "/youtube/v3/videos":
            return self.rename()
        if not path.startswith("/upload/session/"):
            self.read_small_body()
            return self.answer(404, {"error": {"code": 404, "message": "Not Found"}})
        sid = path[len("/upload/session/"):]
        with self.state.lock:
            session = self.state.sessions.get(sid)
        content_range = self.headers.get("Content-Range", "")
        if session is None:
            self.read_small_body()
            return self.answer(404, {"error": {"code": 404, "message": "No such upload"}})
        if content_range.startswith("bytes */"):
            self.read_small_body()
            return self.status_query(session)
        self.body_transfer(sid, session, content_range)

    def status_query(self, session):
        rule = self.state.rule_for("query")
        if rule:
            return self.answer_rule(rule)
        if not self.authorized():
            return
        args = self.state.args
        with self.state.lock:
            if session["done"]:
                answer = self.video_answer(session)
            else:
                answer = None
                if args.range_round:
                    session["stored"] -= session["stored"] % args.range_round
                if args.no_range:
                    session["stored"] = 0
                stored = session["stored"]
        if answer is not None:
            return self.answer(200, answer)
        headers = {"Range": f"bytes=0-{stored - 1}"} if stored > 0 else {}
        self.answer(308, "", headers)

    def body_transfer(self, sid, session, content_range):
        length = int(self.headers.get("Content-Length") or 0)
        start = 0
        if content_range:
            try:
                start = int(content_range.split(" ", 1)[1].split("-", 1)[0])
            except (IndexError, ValueError):
                start = -1
        self.log_request_entry(length)
        value = self.headers.get("Authorization", "")
        with self.state.lock:
            authorized = value.startswith("Bearer ") and value[7:] in self.state.access_tokens
            in_order = start == session["stored"] and start + length <= session["size"]
        if not authorized or not in_order:
            self.close_connection = True  # the body is not read
            if not authorized:
                return self.answer(401, AUTH_ERROR)
            return self.answer(400, {"error": {"code": 400, "message": "Range out of order"}})
        args = self.state.args
        received = 0
        with open(self.upload_file(sid), "r+b") as out:
            out.seek(start)
            while received < length:
                want = min(READ_PIECE, length - received)
                with self.state.lock:
                    drop = self.state.drops_left > 0 and received + want > args.drop_after
                    hold = self.state.holds_left > 0 and received + want > args.hold_after
                if drop or hold:
                    want = (args.drop_after if drop else args.hold_after) - received
                piece = self.rfile.read(want) if want > 0 else b""
                if want > 0 and not piece:
                    break
                if not args.sink:
                    out.write(piece)
                received += len(piece)
                with self.state.lock:
                    session["stored"] = start + received
                if drop:
                    with self.state.lock:
                        self.state.drops_left -= 1
                        if args.expire_tokens_at_drop:
                            self.state.access_tokens.clear()
                    out.flush()
                    return self.drop()
                if hold:
                    with self.state.lock:
                        self.state.holds_left -= 1
                    self.wait_for("release")
        if received < length:
            return self.drop()
        complete = start + length == session["size"]
        rule = self.state.rule_for("body")
        if rule:
            with self.state.lock:
                session["done"] = complete
            return self.answer_rule(rule)
        if not complete:
            return self.answer(308, "", {"Range": f"bytes=0-{start + length - 1}"})
        if args.hold_final:
            self.wait_for("release-final")
        if args.final_delay:
            time.sleep(args.final_delay)
        with self.state.lock:
            session["done"] = True
            answer = self.video_answer(session)
        self.answer(200, answer)

    def wait_for(self, name):
        marker = os.path.join(self.state.folder, name)
        with open(os.path.join(self.state.folder, name + ".waiting"), "w"):
            pass
        while not os.path.exists(marker):
            time.sleep(0.02)


class PlainHandler(Handler):
    scheme = "http"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--code", default="code-1", help="the code in the redirect, as sent")
    parser.add_argument("--auth-error", help="redirect with this error (empty: none) and no code")
    parser.add_argument("--scope", default="https://www.googleapis.com/auth/youtube")
    parser.add_argument("--no-refresh-token", action="store_true")
    parser.add_argument("--no-access-token", action="store_true")
    parser.add_argument("--refresh-token", help="a refresh token known from the start")
    parser.add_argument("--revoked", action="store_true", help="every refresh grant fails")
    parser.add_argument("--channel-title", default="Канал")
    parser.add_argument("--channel-id", default="UC1", help="empty: the item has no id")
    parser.add_argument("--no-channel", action="store_true")
    parser.add_argument("--no-location", action="store_true")
    parser.add_argument("--privacy-answer", help="the privacy the video answer reports")
    parser.add_argument("--drop-after", type=int, help="close the first body transfer after K bytes")
    parser.add_argument("--expire-tokens-at-drop", action="store_true")
    parser.add_argument("--hold-after", type=int,
                        help="stop reading the first body transfer after K bytes until DIR/release")
    parser.add_argument("--hold-final", action="store_true",
                        help="hold the final answer until DIR/release-final")
    parser.add_argument("--final-delay", type=float, default=0)
    parser.add_argument("--range-round", type=int, default=0, help="round the stored length down")
    parser.add_argument("--no-range", action="store_true", help="308 without Range, start again")
    parser.add_argument("--sink", action="store_true", help="count upload bytes, store nothing")
    parser.add_argument("--rule", action="append", default=[], help="a scripted answer (JSON)")
    parser.add_argument("--any-video", action="store_true",
                        help="the list makes up an item for every id the table lacks")
    parser.add_argument("--no-thumbnails", action="store_true",
                        help="made-up items have no thumbnails")
    parser.add_argument("--thumbnail-file", help="the answer to a GET under /vi/ without a file")
    args = parser.parse_args()

    folder = os.path.abspath(args.folder)
    os.makedirs(os.path.join(folder, "uploads"), exist_ok=True)
    os.makedirs(os.path.join(folder, "files"), exist_ok=True)
    state = State(args, folder)
    Handler.state = state
    plain = Server(("127.0.0.1", 0), PlainHandler)
    state.plain = f"http://127.0.0.1:{plain.server_address[1]}"
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    ca_file = serve_https(folder, Handler, on_port=lambda port: setattr(
        state, "base", f"https://127.0.0.1:{port}"))
    print(ca_file, flush=True)
    print(plain.server_address[1], flush=True)
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
