#!/usr/bin/env python3
"""Opens loopback connections as fast as it can, for a bounded time: the load beside which the
suite must still pass (its daemons' ports must not be taken by the kernel's outgoing ports).

Loopback only: it connects to a listener of its own on 127.0.0.1 and holds up to --hold of the
connections it made (closing the oldest as it opens more), so the kernel keeps handing out local
ports from its range and many sit in TIME_WAIT. Ends by itself after --seconds.

    bench/loopback_churn.py [--seconds S] [--hold N]
"""
import argparse
import collections
import selectors
import socket
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--seconds', type=float, default=1800)
    parser.add_argument('--hold', type=int, default=200)
    args = parser.parse_args()

    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(1024)
    listener.setblocking(False)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)

    held = collections.deque()  # (client, accepted or None)
    accepted = collections.deque()
    opened = 0
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        client = socket.socket()
        try:
            client.connect(listener.getsockname())
        except OSError:
            client.close()
            time.sleep(0.01)
        else:
            held.append(client)
            opened += 1
        for _key, _events in selector.select(timeout=0):
            while True:
                try:
                    server_side, _ = listener.accept()
                except BlockingIOError:
                    break
                accepted.append(server_side)
        while len(held) > args.hold:
            held.popleft().close()
        while len(accepted) > args.hold:
            accepted.popleft().close()
    for sock in list(held) + list(accepted):
        sock.close()
    print(f'loopback_churn: {opened} connections in {args.seconds:.0f} s')


if __name__ == '__main__':
    main()
