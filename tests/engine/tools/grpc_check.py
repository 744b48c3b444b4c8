#!/usr/bin/env python3
"""gRPC through the proxy, with Python's grpcio on both ends: a server on
127.0.0.1 (TLS with --cert/--key, else plaintext h2c) and a client sending
every kind of call through the proxy (--proxy, the grpc.http_proxy channel
argument). Messages are raw Protocol Buffers bytes; prints what the client
got as one JSON object. Loopback only."""

import argparse
import concurrent.futures
import json
import time

import grpc

SERVICE = "vardun.test.Echo"
ONE = b"\x08\x96\x01"      # field 1: 150
TWO = b"\x12\x05hello"     # field 2: "hello"


def unary(request, context):
    return request


def server_stream(request, context):
    for i in range(3):
        yield request + bytes([0x18, i])  # field 3: i


def client_stream(requests, context):
    return b"".join(requests)


def bidi(requests, context):
    for request in requests:
        yield request


def slow(request, context):
    for _ in range(50):
        if not context.is_active():
            break
        time.sleep(0.1)
    return request


def start_server(args):
    server = grpc.server(concurrent.futures.ThreadPoolExecutor(max_workers=8))
    handlers = {
        "Unary": grpc.unary_unary_rpc_method_handler(unary),
        "ServerStream": grpc.unary_stream_rpc_method_handler(server_stream),
        "ClientStream": grpc.stream_unary_rpc_method_handler(client_stream),
        "Bidi": grpc.stream_stream_rpc_method_handler(bidi),
        "Slow": grpc.unary_unary_rpc_method_handler(slow),
    }
    server.add_generic_rpc_handlers((grpc.method_handlers_generic_handler(SERVICE, handlers),))
    if args.cert:
        credentials = grpc.ssl_server_credentials([(open(args.key, "rb").read(), open(args.cert, "rb").read())])
        port = server.add_secure_port("127.0.0.1:0", credentials)
    else:
        port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    return server, port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--proxy", type=int, required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--cafile")
    args = parser.parse_args()
    server, port = start_server(args)
    options = [("grpc.http_proxy", f"http://127.0.0.1:{args.proxy}")]
    target = f"localhost:{port}"
    if args.cert:
        credentials = grpc.ssl_channel_credentials(root_certificates=open(args.cafile, "rb").read())
        channel = grpc.secure_channel(target, credentials, options)
    else:
        channel = grpc.insecure_channel(target, options)

    def method(name):
        return f"/{SERVICE}/{name}"

    out = {"port": port}
    out["unary"] = channel.unary_unary(method("Unary"))(ONE, timeout=20).hex()
    out["server_stream"] = [m.hex() for m in channel.unary_stream(method("ServerStream"))(ONE, timeout=20)]
    out["client_stream"] = channel.stream_unary(method("ClientStream"))(iter([ONE, TWO]), timeout=20).hex()
    out["bidi"] = [m.hex() for m in channel.stream_stream(method("Bidi"))(iter([ONE, TWO, ONE]), timeout=20)]
    future = channel.unary_unary(method("Slow")).future(TWO, timeout=20)
    time.sleep(0.5)
    future.cancel()
    out["cancelled"] = future.cancelled()
    try:
        channel.unary_unary(method("Slow"))(ONE, timeout=0.5)
        out["deadline"] = "answered"
    except grpc.RpcError as e:
        out["deadline"] = e.code().name
    channel.close()
    server.stop(0)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
