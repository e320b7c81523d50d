/* The floor of libloc for bench/update_data.sh:
 *
 *   libloc_ref --enumerate DATABASE   walks every network (country, AS, flags
 *                                     read), as update-data must, and prints
 *                                     the count and the seconds it took;
 *   libloc_ref DATABASE < addresses   one lookup per line, printing what
 *                                     locate --asn prints in tsv (address,
 *                                     code, AS, AS name), unknown as "--".
 */
#include <libloc/as.h>
#include <libloc/database.h>
#include <libloc/libloc.h>
#include <libloc/network.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

int main(int argc, char **argv)
{
    /* The database path is always the last argument: either alone, or after --enumerate as the
       second of two. */
    const int enumerate = argc == 3 && strcmp(argv[1], "--enumerate") == 0;
    if (argc != 2 && !enumerate) {
        fprintf(stderr, "usage: libloc_ref [--enumerate] DATABASE\n");
        return 2;
    }
    struct loc_ctx *ctx;
    struct loc_database *db;
    FILE *file = fopen(argv[argc - 1], "r");
    /* The short-circuit means loc_new() runs only once the file is open; a nonzero return from
       either libloc call is a failure. */
    if (!file || loc_new(&ctx) || loc_database_new(ctx, &db, file)) {
        fprintf(stderr, "libloc_ref: cannot open %s\n", argv[argc - 1]);
        return 2;
    }
    if (enumerate) {
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        struct loc_database_enumerator *e;
        struct loc_network *n;
        unsigned long count = 0, sum = 0;
        loc_database_enumerator_new(&e, db, LOC_DB_ENUMERATE_NETWORKS, 0);
        while (!loc_database_enumerator_next_network(e, &n) && n) {
            const char *code = loc_network_get_country_code(n);
            /* Folding the AS number, the code's first byte and the anycast flag into a printed sum
               gives each read a visible effect. */
            sum += loc_network_get_asn(n) + (code ? (unsigned char)code[0] : 0)
                + loc_network_has_flag(n, LOC_NETWORK_FLAG_ANYCAST);
            loc_network_get_first_address(n);
            loc_network_get_last_address(n);
            /* Every network from the enumerator is released after it is read. */
            loc_network_unref(n);
            ++count;
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        /* The nanosecond difference may be negative and the sum still comes out right: 1.9 s to
           3.1 s gives 2 + (−0.8) = 1.2 s. */
        printf("%lu networks (%lu) in %.3f s\n", count, sum,
               (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
        return 0;
    }
    char line[256];
    /* Static, because stdout keeps using this buffer until it is flushed at exit, after main has
       returned; full buffering avoids a write per line. */
    static char out[1 << 16];
    setvbuf(stdout, out, _IOFBF, sizeof out);
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        struct loc_network *n = NULL;
        const char *code = NULL, *name = "";
        unsigned asn = 0;
        struct loc_as *as = NULL;
        /* A zero return with a NULL network means no match, leaving code NULL so the line prints
           "--". */
        if (loc_database_lookup_from_string(db, line, &n) == 0 && n) {
            code = loc_network_get_country_code(n);
            asn = loc_network_get_asn(n);
            if (asn && loc_database_get_as(db, &as, asn) == 0 && as)
                name = loc_as_get_name(as);
        }
        if (asn)
            printf("%s\t%s\tAS%u\t%s\n", line, code && *code ? code : "--", asn, name ? name : "");
        else
            printf("%s\t%s\t--\t\n", line, code && *code ? code : "--");
        if (as)
            loc_as_unref(as);
        if (n)
            loc_network_unref(n);
    }
    return 0;
}
