#!/usr/bin/env python3
"""Loopback HTTPS service that stands in for the registration web service.

It records every request exactly as it arrived (request line, headers in
order, body bytes) and answers with scripted raw responses, so tests can
assert bytes on both sides. Standard library only.

Listeners (ports written to <state>/ports as name=port lines):
  trusted    TLS, certificate for "localhost" issued by the test root CA
  untrusted  TLS, certificate for "localhost" issued by a CA nobody trusts
  plain      plain HTTP, otherwise like trusted (same scripts, same record)
  silent     accepts TCP connections and never sends a byte
  blackhole  never accepts: its queue is full, so new connections get no answer
  control    plain HTTP on loopback for the tests:
    POST /reset                         forget scripts and recorded requests
    POST /script?delay=MS&cut=N&repeat=K&trickle=MS&endless=N&reset=1
                                        queue a raw response (the body):
                                        delay   wait before the first byte
                                        cut=N   close the connection after N bytes
                                        trickle send the body (what follows the
                                                header block) one byte per MS
                                        endless=N  after the response, repeat its
                                                last N bytes until the client leaves
                                        reset   end with a TCP reset, not a close
    GET  /count                         number of recorded requests
    GET  /request?index=I               raw bytes of request I (negative: from the end)

Like a conforming SOAP stack, a listener refuses a request whose body holds a
character XML 1.0 does not allow (its Char production), literal or as a
character reference, or is not UTF-8: it is recorded, answered with a SOAP
fault (HTTP 500) and consumes no script.
"""
import argparse
import re
import http.server
import socket
import os
import signal
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse

DEFAULT_RESPONSE_BODY = (
    b'<?xml version="1.0" encoding="utf-8"?>'
    b'<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
    b'<soap:Body><RorurerurevorizODResponse xmlns="http://services.norvane.com/activationwizard/">'
    b'<RorurerurevorizODResult>true</RorurerurevorizODResult>'
    b'</RorurerurevorizODResponse></soap:Body></soap:Envelope>')


def make_response(status, body, content_type=b'text/xml; charset=utf-8'):
    reason = {200: b'OK', 404: b'Not Found', 500: b'Internal Server Error'}.get(status, b'Status')
    head = b'HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % (
        status, reason, content_type, len(body))
    return head + body


CHAR_REFERENCE = re.compile(rb'&#(x[0-9A-Fa-f]+|[0-9]+);')
# XML 1.0's Char production, inclusive code point ranges: what a request may
# hold as literal text (NOT_XML_CHAR finds the rest) or as a reference.
XML_CHAR_RANGES = ((0x9, 0xA), (0xD, 0xD), (0x20, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF))
NOT_XML_CHAR = re.compile('[^%s]' % ''.join('%s-%s' % (re.escape(chr(first)), re.escape(chr(last)))
                                            for first, last in XML_CHAR_RANGES))


def is_xml_char(code_point):
    return any(first <= code_point <= last for first, last in XML_CHAR_RANGES)


def refusal(body):
    """Why a conforming parser would refuse this request body, or None."""
    try:
        text = body.decode('utf-8')
    except UnicodeDecodeError as error:
        return 'Invalid UTF-8 at byte %d.' % error.start
    literal = NOT_XML_CHAR.search(text)
    if literal:
        return 'Character U+%04X is not allowed in XML.' % ord(literal.group())
    for match in CHAR_REFERENCE.finditer(body):
        digits = match.group(1)
        code_point = int(digits[1:], 16) if digits.startswith(b'x') else int(digits)
        if not is_xml_char(code_point):
            return 'Character reference %s is not allowed in XML.' % match.group().decode('ascii')
    return None


def fault_response(reason):
    body = ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><soap:Fault>'
            '<faultcode>soap:Client</faultcode><faultstring>Server was unable to read request. %s</faultstring>'
            '<detail /></soap:Fault></soap:Body></soap:Envelope>' % reason).encode('utf-8')
    return make_response(500, body)


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.scripts = []
        self.default = make_response(200, DEFAULT_RESPONSE_BODY)

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.scripts.clear()

    def next_script(self):
        with self.lock:
            if self.scripts:
                return self.scripts.pop(0)
            return Script(self.default)


STATE = State()

# How long a scripted answer may keep a connection busy (endless bodies,
# trickles): well past any client time-out, short of piling up threads.
SCRIPT_LIMIT_SECONDS = 120


class Script:
    def __init__(self, response, delay=0.0, cut=None, trickle=0.0, endless=0, reset=False):
        self.response = response
        self.delay = delay
        self.cut = cut
        self.trickle = trickle
        self.endless = endless
        self.reset = reset

    def play(self, conn):
        if self.delay:
            time.sleep(self.delay)
        data = self.response if self.cut is None else self.response[:self.cut]
        head_end = data.find(b'\r\n\r\n')
        split = len(data) if not self.trickle or head_end < 0 else head_end + 4
        conn.sendall(data[:split])
        for i in range(split, len(data)):
            time.sleep(self.trickle)
            conn.sendall(data[i:i + 1])
        if self.endless:
            unit = self.response[-self.endless:] * max(1, 16384 // self.endless)
            stop = time.monotonic() + SCRIPT_LIMIT_SECONDS
            while time.monotonic() < stop:
                conn.sendall(unit)


def read_request(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b'\r\n\r\n')
    length = 0
    for line in head.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b'\r\n\r\n' + body


class SoapHandler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        try:
            conn.settimeout(30)
            raw = read_request(conn)
        except (OSError, ssl.SSLError):
            return
        if not raw:
            return
        with STATE.lock:
            STATE.requests.append(raw)
        reason = refusal(raw.partition(b'\r\n\r\n')[2])
        script = Script(fault_response(reason)) if reason else STATE.next_script()
        try:
            script.play(conn)
            if script.reset:
                # SO_LINGER with a zero time-out turns the close into a reset.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
                conn.close()
        except (OSError, ssl.SSLError):
            pass


class ScriptedServer(socketserver.ThreadingTCPServer):
    """Serves scripted answers over TLS, or in clear text without a context."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, context, handler=SoapHandler):
        self.context = context
        super().__init__(('127.0.0.1', 0), handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.context is None:
            return sock, addr
        try:
            sock.settimeout(30)
            return self.context.wrap_socket(sock, server_side=True), addr
        except (OSError, ssl.SSLError):
            sock.close()
            raise

    def handle_error(self, request, client_address):
        pass  # a client that drops the handshake (untrusted certificate) is expected


class SilentHandler(socketserver.BaseRequestHandler):
    """Holds the connection open and says nothing, whatever the client sends."""
    def handle(self):
        conn = self.request
        conn.settimeout(SCRIPT_LIMIT_SECONDS)
        try:
            while conn.recv(65536):
                pass
        except OSError:
            pass


class Blackhole:
    """A listener whose accept queue is full and is never served: the kernel
    drops further connection attempts, as a host behind a dropping firewall
    would. Queue sizes vary, so it is filled until an attempt no longer
    completes."""
    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(('127.0.0.1', 0))
        self.socket.listen(0)
        self.server_address = self.socket.getsockname()
        self.fillers = []
        for _ in range(8):
            filler = socket.socket()
            filler.settimeout(0.3)
            try:
                filler.connect(self.server_address)
            except OSError:
                filler.close()
                break
            self.fillers.append(filler)

    def serve_forever(self):
        pass

    def shutdown(self):
        for filler in self.fillers:
            filler.close()
        self.socket.close()


class ControlHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body=b''):
        self.send_response(status)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        if url.path == '/reset':
            STATE.reset()
        elif url.path == '/script':
            script = Script(body, delay=float(query.get('delay', '0')) / 1000.0,
                            cut=int(query['cut']) if 'cut' in query else None,
                            trickle=float(query.get('trickle', '0')) / 1000.0,
                            endless=int(query.get('endless', '0')), reset=query.get('reset') == '1')
            with STATE.lock:
                for _ in range(int(query.get('repeat', '1'))):
                    STATE.scripts.append(script)
        else:
            return self.reply(404)
        self.reply(200)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        with STATE.lock:
            if url.path == '/count':
                return self.reply(200, str(len(STATE.requests)).encode())
            if url.path == '/request':
                try:
                    return self.reply(200, STATE.requests[int(query.get('index', '-1'))])
                except (IndexError, ValueError):
                    return self.reply(404)
        self.reply(404)


def tls_context(directory, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + '.crt'), os.path.join(directory, name + '.key'))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--state', required=True, help='folder with the certificates; receives the ports file')
    args = parser.parse_args()

    trusted = ScriptedServer(tls_context(args.state, 'server'))
    untrusted = ScriptedServer(tls_context(args.state, 'untrusted-server'))
    plain = ScriptedServer(None)
    silent = ScriptedServer(None, SilentHandler)
    blackhole = Blackhole()
    control = http.server.ThreadingHTTPServer(('127.0.0.1', 0), ControlHandler)
    control.daemon_threads = True
    servers = {'trusted': trusted, 'untrusted': untrusted, 'plain': plain, 'silent': silent,
               'blackhole': blackhole, 'control': control}
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    ports = ''.join('%s=%d\n' % (name, server.server_address[1]) for name, server in servers.items())
    temp = os.path.join(args.state, 'ports.tmp')
    with open(temp, 'w') as f:
        f.write(ports)
    os.replace(temp, os.path.join(args.state, 'ports'))  # readers never see half a file

    stop.wait()
    for server in servers.values():
        server.shutdown()
    os.remove(os.path.join(args.state, 'ports'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
