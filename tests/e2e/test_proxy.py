"""What the proxied end-to-end runs rest on: nginx in front of the
simulator offers HTTP/2 and HTTP/1.1, vorn gets HTTP/2 from it, and the
simulator sees the host the client used."""

import http.client
import socket
import ssl
import time

from tests.e2e.forge_case import ForgeRepoCase
from tests.e2e.proxied import ThroughProxy
from tests.forge_sim import forge_proxy


class ProxyProtocolTest(ThroughProxy, ForgeRepoCase):
    def test_vorn_speaks_http2_through_the_proxy(self):
        self.sim.add_issue("demo", "widgets", "First")
        self.sim.add_pull("demo", "widgets", "feature")
        self.proxy.clear_records()
        for args in (["issue", "ls"], ["pr", "close", "2"]):
            with self.subTest(args=args):
                self.assertTrue(self.vorn(*args).doc()["ok"])
        records = self.proxy.records(at_least=2)
        self.assertEqual([(r.method, r.protocol, r.alpn, r.status) for r in records],
                         [("GET", "HTTP/2.0", "h2", 200), ("PATCH", "HTTP/2.0", "h2", 201)])
        # The Host header nginx passes on is the one vorn sent (from the
        # HTTP/2 :authority), and the request body arrived whole.
        seen = self.sim.requests
        self.assertEqual([r.header("Host") for r in seen], [self.server] * 2)
        self.assertEqual(seen[1].body, b'{"state":"closed"}')

    def test_issue_show_asks_for_the_issue_and_its_comments_at_once(self):
        self.sim.add_issue("demo", "widgets", "First", comments=["me too"])
        comments = "/api/v1/repos/demo/widgets/issues/1/comments"
        asked = lambda: any(r.path == comments for r in self.sim.requests)  # noqa: E731
        held = []

        def issue_once_comments_are_asked_for(req):
            # The issue's reply waits for the comments' request: a client that
            # asked for the comments only after this reply would leave it
            # waiting the whole five seconds.
            deadline = time.monotonic() + 5
            while not asked() and time.monotonic() < deadline:
                time.sleep(0.01)
            held.append(asked())
            return self.sim.model.handle(req.method, req.path, req.query, req.body, None)

        self.sim.route("GET", "/api/v1/repos/demo/widgets/issues/1", handler=issue_once_comments_are_asked_for)
        self.proxy.clear_records()
        doc = self.vorn("issue", "show", "1").doc()
        self.assertTrue(doc["ok"], doc)
        self.assertEqual((doc["issue"]["title"], [c["body"] for c in doc["comments"]]), ("First", ["me too"]))
        self.assertEqual(held, [True], "the comments were asked for only after the issue's reply")
        # Both went as HTTP/2 streams on one connection of vorn's.
        records = self.proxy.records(at_least=2)
        self.assertEqual(sorted((r.uri, r.protocol, r.status) for r in records),
                         [("/api/v1/repos/demo/widgets/issues/1", "HTTP/2.0", 200),
                          (comments, "HTTP/2.0", 200)])
        self.assertEqual(len({r.connection for r in records}), 1)

    def test_the_proxy_offers_both_protocols(self):
        context = ssl.create_default_context(cafile=self.sim.ca_path)
        cases = [
            (["h2", "http/1.1"], "h2"),
            (["http/1.1"], "http/1.1"),
        ]
        for offered, chosen in cases:
            with self.subTest(offered=offered):
                context.set_alpn_protocols(offered)
                with socket.create_connection(("127.0.0.1", self.proxy.port), timeout=5) as raw:
                    with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                        self.assertEqual(tls.selected_alpn_protocol(), chosen)
        self.proxy.clear_records()
        context.set_alpn_protocols(["http/1.1"])
        conn = http.client.HTTPSConnection("127.0.0.1", self.proxy.port, context=context, timeout=10)
        try:
            conn.request("GET", "/api/v1/repos/demo/widgets")
            self.assertEqual(conn.getresponse().status, 200)
        finally:
            conn.close()
        record, = self.proxy.records(at_least=1)
        self.assertEqual((record.protocol, record.alpn), ("HTTP/1.1", "http/1.1"))
        self.assertEqual(self.sim.requests[-1].header(forge_proxy.CONNECTION_HEADER), str(record.connection))
