/* The floor for bench/cli_whois.sh: the least a WHOIS client does. Connects
 * to ADDRESS:PORT, sends QUERY and CR LF, and copies what comes back to
 * standard output until the server closes. No chain, no escaping, no bounds.
 *
 *   whois_floor ADDRESS PORT QUERY > answer
 */
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        fputs("usage: whois_floor ADDRESS PORT QUERY\n", stderr);
        return 2;
    }
    struct addrinfo hints = {0}, *peer = NULL;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(argv[1], argv[2], &hints, &peer) != 0) {
        fputs("whois_floor: not a numeric address and port\n", stderr);
        return 2;
    }
    const int s = socket(peer->ai_family, SOCK_STREAM, 0);
    if (s < 0 || connect(s, peer->ai_addr, peer->ai_addrlen) != 0) {
        perror("whois_floor: connect");
        return 1;
    }
    char query[1024];
    snprintf(query, sizeof query, "%s\r\n", argv[3]);
    if (send(s, query, strlen(query), 0) != (ssize_t)strlen(query)) {
        perror("whois_floor: send");
        return 1;
    }
    static char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(s, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            perror("whois_floor: read");
            return 1;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = write(1, buffer + put, (size_t)(got - put));
            if (n <= 0) {
                perror("whois_floor: write");
                return 2;
            }
            put += n;
        }
    }
}
