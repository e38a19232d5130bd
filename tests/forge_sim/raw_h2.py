"""A hostile HTTP/2 peer for the end-to-end tests: TLS with a simulator's
certificate, ALPN h2 only, and for each request a reply of frames the test
scripts, sent as they are, however wrong (a DATA frame over the maximum
frame size, say). It speaks just enough HTTP/2 to be heard: the server
preface, an acknowledgement of the client's settings, and the stream id of
each request.

    with RawH2Server(sim, lambda stream: [headers_frame(stream, 200), data_frame(stream, b"[]")]) as peer:
        ... https://{peer.server}/...
"""

import socket
import ssl
import struct
import threading

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
DATA, HEADERS, SETTINGS = 0, 1, 4
END_STREAM, ACK, END_HEADERS = 0x1, 0x1, 0x4


def frame(kind: int, flags: int, stream: int, payload: bytes) -> bytes:
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def headers_frame(stream: int, status: int, content_type: str = "application/json") -> bytes:
    """HEADERS with END_HEADERS: the status (a literal of the static table's
    ":status") and a content type, neither indexed nor Huffman-coded."""
    def literal(name_index: int, value: str) -> bytes:
        index = bytes([name_index]) if name_index < 15 else bytes([0x0F, name_index - 15])
        return index + bytes([len(value)]) + value.encode()
    block = b"\x88" if status == 200 else literal(8, str(status))
    return frame(HEADERS, END_HEADERS, stream, block + literal(31, content_type))


def data_frame(stream: int, payload: bytes, end: bool = True) -> bytes:
    return frame(DATA, END_STREAM if end else 0, stream, payload)


class RawH2Server:
    def __init__(self, sim, reply):
        """Serves with `sim`'s certificate; reply(stream) gives the frames
        that answer the request on `stream`."""
        self.reply = reply
        self._ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._ctx.load_cert_chain(sim._certs.server_cert, sim._certs.server_key)
        self._ctx.set_alpn_protocols(["h2"])
        self._sock = socket.create_server(("127.0.0.1", 0))
        self.server = f"127.0.0.1:{self._sock.getsockname()[1]}"
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True, name="raw-h2")
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._stop.set()
        try:
            self._sock.shutdown(socket.SHUT_RDWR)  # wakes the accept
        except OSError:
            pass
        self._sock.close()
        self._thread.join(timeout=5)

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            threading.Thread(target=self._connection, args=(conn,), daemon=True).start()

    def _connection(self, raw):
        try:
            with self._ctx.wrap_socket(raw, server_side=True) as tls:
                tls.settimeout(10)
                buf = b""
                while len(buf) < len(PREFACE):
                    buf += tls.recv(65536) or b"!"
                if not buf.startswith(PREFACE):
                    return
                buf = buf[len(PREFACE):]
                tls.sendall(frame(SETTINGS, 0, 0, b""))
                while not self._stop.is_set():
                    while len(buf) < 9 or len(buf) < 9 + int.from_bytes(buf[:3], "big"):
                        more = tls.recv(65536)
                        if not more:
                            return
                        buf += more
                    length, kind, flags = int.from_bytes(buf[:3], "big"), buf[3], buf[4]
                    stream = int.from_bytes(buf[5:9], "big") & 0x7FFFFFFF
                    buf = buf[9 + length:]
                    if kind == SETTINGS and not flags & ACK:
                        tls.sendall(frame(SETTINGS, ACK, 0, b""))
                    elif kind == HEADERS:
                        tls.sendall(b"".join(self.reply(stream)))
        except (OSError, ssl.SSLError):
            return
