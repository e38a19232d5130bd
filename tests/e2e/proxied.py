"""Runs an end-to-end test module again with nginx between vorn and the
simulator: every test class of the module, each test unchanged, with the
checkout's remote pointing at the proxy (HTTP/2 or HTTP/1.1 through ALPN,
TLS from the simulator's CA, HTTPS on to the simulator).

    python3 -m tests.e2e.proxied tests.e2e.test_ci

A missing nginx fails every test: scripts/install-deps installs it.
"""

import importlib
import sys
import unittest

from tests.e2e.forge_case import ForgeRepoCase
from tests.forge_sim import forge_proxy


class ThroughProxy:
    """Mixed in before a ForgeRepoCase: vorn reaches the simulator through nginx."""
    proxied = True

    def front_server(self):
        self.proxy = forge_proxy.for_sim(self.tmp, self.sim)
        self.addCleanup(self.proxy.stop)
        return self.proxy.server

    def connection_count(self):
        # The simulator's connection ids are nginx's upstream connections;
        # nginx names the client connection each request came on.
        ids = {r.header(forge_proxy.CONNECTION_HEADER) for r in self.sim.requests}
        self.assertNotIn(None, ids, "a recorded request did not come through the proxy")
        return len(ids)


def proxied_suite(module) -> unittest.TestSuite:
    """The module's test classes, each as its through-the-proxy variant."""
    suite = unittest.TestSuite()
    for name, cls in vars(module).items():
        if not (isinstance(cls, type) and issubclass(cls, unittest.TestCase) and cls.__module__ == module.__name__):
            continue
        if not issubclass(cls, ForgeRepoCase):
            raise TypeError(f"{module.__name__}.{name} has no checkout to point at the proxy")
        variant = type(name + "ThroughProxy", (ThroughProxy, cls), {"__module__": module.__name__})
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(variant))
    if suite.countTestCases() == 0:
        raise ValueError(f"{module.__name__} has no tests")
    return suite


def main(argv) -> int:
    if len(argv) != 2:
        print("usage: python3 -m tests.e2e.proxied MODULE", file=sys.stderr)
        return 2
    suite = proxied_suite(importlib.import_module(argv[1]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
