#!/usr/bin/env python3
"""Measures how fast `braxcso view` answers a fresh request while slow and silent clients hold
connections open and while large slice pictures are being made.

    slow-clients.py BRAXCSO [--clients N] [--requests N] [--image-size N]

Starts the viewer on a free loopback port with a scene whose image is N x N voxels, opens the
clients (half silent, half sending one byte of a request head every 100 ms), asks /api/state
--requests times (every other time while a /api/slice.png of another slice is on its way) and
prints the latencies. Stops by itself; loopback only.
"""
import argparse
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def scene(image_size):
    return {
        "image": {"size": [image_size, image_size, 3], "voxelSize": [0.25, 0.25, 1.0],
                  "noise": 0.05,
                  "shapes": [{"center": [image_size / 8, image_size / 8, 1.0],
                              "radii": [image_size / 16, image_size / 16, 2.0], "value": 0.8}]},
        "view": {"slice": 0},
        "contours": [{"seeds": [[10, 10, 0.5], [30, 10, 0.5], [30, 30, 0.5]]}],
        "events": [],
    }


def fetch(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", path, headers={"Host": f"127.0.0.1:{port}"})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("braxcso")
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--requests", type=int, default=40)
    parser.add_argument("--image-size", type=int, default=2048)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        scene_path = os.path.join(folder, "scene.json")
        with open(scene_path, "w") as f:
            json.dump(scene(args.image_size), f)
        server = subprocess.Popen([args.braxcso, "view", scene_path, "--port", "0"],
                                  stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            port = int(line.strip().rsplit(":", 1)[1].rstrip("/"))
            run(port, args)
        finally:
            server.terminate()
            server.wait(timeout=10)


def run(port, args):
    clients = [socket.create_connection(("127.0.0.1", port)) for _ in range(args.clients)]
    head = f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: ".encode()
    stop = threading.Event()

    def trickle():
        step = 0
        while not stop.is_set():
            for c in clients[1::2]:
                try:
                    c.send(head[step % len(head):step % len(head) + 1])
                except OSError:
                    pass
            step += 1
            time.sleep(0.1)

    trickler = threading.Thread(target=trickle)
    trickler.start()
    time.sleep(0.5)
    plain, during_picture = [], []
    try:
        for i in range(args.requests):
            picture = None
            if i % 2:
                # Another slice each time, so that the picture is made, not taken from the cache.
                slices = 3
                body = json.dumps({"slice": (i // 2) % slices}).encode()
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                c.request("POST", "/api/view", body, {"Host": f"127.0.0.1:{port}",
                                                     "Content-Type": "application/json"})
                c.getresponse().read()
                c.close()
                picture = threading.Thread(target=fetch, args=(port, "/api/slice.png"))
                picture.start()
                time.sleep(0.005)
            start = time.perf_counter()
            status, _ = fetch(port, "/api/state")
            elapsed = (time.perf_counter() - start) * 1000
            if status != 200:
                print(f"request {i}: status {status}")
            (during_picture if picture else plain).append(elapsed)
            if picture:
                picture.join()
    finally:
        stop.set()
        trickler.join()
        for c in clients:
            c.close()

    for name, values in (("fresh /api/state", plain),
                         ("fresh /api/state while a slice picture is made", during_picture)):
        values.sort()
        print(f"{name}, {args.clients} slow clients: median {statistics.median(values):.2f} ms, "
              f"max {values[-1]:.2f} ms over {len(values)} requests")


if __name__ == "__main__":
    sys.exit(main())
