/* Preloaded into Wine by scripts/wine-run. Wine binds a datagram socket on a
 * loopback address without an interface of its own (127.0.0.2 and up) to the
 * wildcard address, so boards emulated on 127.x.y.z share one port; Windows
 * binds the address itself. Without the interface list Wine binds the address
 * as given, as Windows does. */
#include <errno.h>
#include <ifaddrs.h>

int getifaddrs(struct ifaddrs** list) {
    (void)list;
    errno = ENOSYS;
    return -1;
}

void freeifaddrs(struct ifaddrs* list) { (void)list; }
