/* A WHOIS server on 127.0.0.1 for bench/cli_whois.sh: answers every query
 * with SIZE bytes of registry-like text lines and closes, one connection at a
 * time, until killed. Prints its port first.
 *
 *   whois_peer SIZE
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: whois_peer SIZE\n", stderr);
        return 2;
    }
    const long long size = atoll(argv[1]);
    static char text[1 << 20];
    const char line[] = "Registrant Organization: Example Holdings of Somewhere Far Away\r\n";
    for (size_t at = 0; at < sizeof text; at++)
        text[at] = line[at % (sizeof line - 1)];

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, length) != 0 || listen(listener, 8) != 0
        || getsockname(listener, (struct sockaddr *)&address, &length) != 0) {
        perror("whois_peer");
        return 1;
    }
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    for (;;) {
        const int peer = accept(listener, NULL, NULL);
        if (peer < 0)
            continue;
        char query[1024];
        size_t got = 0;
        while (got < sizeof query) {
            const ssize_t n = recv(peer, query + got, sizeof query - got, 0);
            if (n <= 0)
                break;
            got += (size_t)n;
            if (got >= 2 && query[got - 2] == '\r' && query[got - 1] == '\n')
                break;
        }
        /* Each piece starts where the line the last one cut off goes on. */
        const long long most = (long long)(sizeof text - sizeof line);
        for (long long sent = 0; sent < size;) {
            const long long piece = size - sent < most ? size - sent : most;
            const ssize_t n = send(peer, text + sent % (long long)(sizeof line - 1), (size_t)piece, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        close(peer);
    }
}
