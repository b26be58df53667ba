#!/usr/bin/env python3
"""Loopback HTTPS service that stands in for the registration web service.

It records every request exactly as it arrived (request line, headers in
order, body bytes) and answers with scripted raw responses, so tests can
assert bytes on both sides. Standard library only.

Listeners (ports written to <state>/ports as name=port lines):
  trusted    TLS, certificate for "localhost" issued by the test root CA
  untrusted  TLS, certificate for "localhost" issued by a CA nobody trusts
  control    plain HTTP on loopback for the tests:
    POST /reset                         forget scripts and recorded requests
    POST /script?delay=MS&cut=N&repeat=K  queue a raw response (the body);
                                        cut=N closes the connection after N bytes
    GET  /count                         number of recorded requests
    GET  /request?index=I               raw bytes of request I (negative: from the end)
"""
import argparse
import http.server
import os
import signal
import socketserver
import ssl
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
            return (self.default, 0.0, None)


STATE = State()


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
        response, delay, cut = STATE.next_script()
        if delay:
            time.sleep(delay)
        try:
            if cut is None:
                conn.sendall(response)
            else:
                conn.sendall(response[:cut])
        except (OSError, ssl.SSLError):
            pass


class TlsServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, context):
        self.context = context
        super().__init__(('127.0.0.1', 0), SoapHandler)

    def get_request(self):
        sock, addr = self.socket.accept()
        try:
            sock.settimeout(30)
            return self.context.wrap_socket(sock, server_side=True), addr
        except (OSError, ssl.SSLError):
            sock.close()
            raise

    def handle_error(self, request, client_address):
        pass  # a client that drops the handshake (untrusted certificate) is expected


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
            delay = float(query.get('delay', '0')) / 1000.0
            cut = int(query['cut']) if 'cut' in query else None
            with STATE.lock:
                for _ in range(int(query.get('repeat', '1'))):
                    STATE.scripts.append((body, delay, cut))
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

    trusted = TlsServer(tls_context(args.state, 'server'))
    untrusted = TlsServer(tls_context(args.state, 'untrusted-server'))
    control = http.server.ThreadingHTTPServer(('127.0.0.1', 0), ControlHandler)
    control.daemon_threads = True
    servers = {'trusted': trusted, 'untrusted': untrusted, 'control': control}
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
