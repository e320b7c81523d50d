/* The floor for bench/cli_asn.sh: what any bulk locate must do at least, with
 * no lookup. Reads standard input in 1 MB blocks, splits it into lines, takes
 * the first whitespace-separated field, parses it with inet_pton (IPv4, else
 * IPv6) and writes the address and a fixed answer of tsv's length through a
 * 1 MB buffer.
 *
 *   locate_floor < addresses > answers
 */
#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

enum { Size = 1 << 20 };
static char in[Size], out[Size + 4096];
static size_t used;

static void flush(void)
{
    size_t done = 0;
    while (done < used) {
        const ssize_t n = write(1, out + done, used - done);
        if (n <= 0)
            _exit(1);
        done += (size_t)n;
    }
    used = 0;
}

static void line(char *begin, char *end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r'))
        ++begin;
    char *stop = begin;
    while (stop < end && *stop != ' ' && *stop != '\t' && *stop != '\r')
        ++stop;
    const size_t length = (size_t)(stop - begin);
    if (length == 0 || length > 45)
        return;
    char text[46];
    unsigned char bytes[16];
    memcpy(text, begin, length);
    text[length] = '\0';
    if (inet_pton(AF_INET, text, bytes) != 1 && inet_pton(AF_INET6, text, bytes) != 1)
        return;
    static const char answer[] = "\tUS\tUnited States\n";
    if (used + length + sizeof answer > sizeof out)
        flush();
    memcpy(out + used, begin, length);
    used += length;
    memcpy(out + used, answer, sizeof answer - 1);
    used += sizeof answer - 1;
}

int main(void)
{
    size_t held = 0;
    for (;;) {
        const ssize_t got = read(0, in + held, Size - held);
        if (got < 0)
            return 1;
        held += (size_t)got;
        char *start = in, *const stop = in + held, *newline;
        while ((newline = memchr(start, '\n', (size_t)(stop - start)))) {
            line(start, newline);
            start = newline + 1;
        }
        held = (size_t)(stop - start);
        if (got == 0) {
            if (held)
                line(start, stop);
            break;
        }
        memmove(in, start, held);
        if (held == Size)
            held = 0;
    }
    flush();
    return 0;
}
