"""The world's diagnostics host: the network diagnostics ask it for the
caller's address by a web request ("GET /index.html") and connect to it
to test connectivity. A request gets a small page whose body is the
caller's address; a connection that sends nothing is closed when the
caller closes it."""

import socket

REQUEST_LIMIT = 4096
IDLE_S = 10.0


def page(address):
    body = "<html><head><title>Address</title></head><body>%s</body></html>" % address
    return ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
            % (len(body), body)).encode("ascii")


def serve(conn, peer, log):
    """Answers one connection from peer (an address) and closes it."""
    try:
        conn.settimeout(IDLE_S)
        request = b""
        while b"\r\n\r\n" not in request and len(request) < REQUEST_LIMIT:
            piece = conn.recv(REQUEST_LIMIT)
            if not piece:
                break
            request += piece
        line = request.split(b"\r\n", 1)[0]
        if line.startswith(b"GET "):
            log("diag %s" % line.decode("ascii", "replace"))
            conn.sendall(page(peer))
        else:
            log("diag connection test")
    except (OSError, socket.timeout):
        pass
    finally:
        conn.close()
