"""Scripts of the test servers, by name. A script gets the session and the
options given on the command line; it raises to fail."""

SCRIPTS = {}


def script(name, channel=None):
    def register(func):
        if name in SCRIPTS:
            raise ValueError("script %s twice" % name)
        SCRIPTS[name] = (func, channel)
        return func
    return register
