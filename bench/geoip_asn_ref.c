/* The reference for bench/cli_asn.sh: what varnoth-cli locate --asn does, with
 * the GeoIP legacy C library in its memory-cache mode on the same legacy files.
 * Reads addresses one a line (the first field), looks each up in the IPv4 or
 * IPv6 country and AS files and prints what varnoth-cli's tsv prints: the
 * address, the country code and name, the AS number and the organisation,
 * TAB-separated (-- and an empty field for no AS).
 *
 *   geoip_asn_ref V4FILE V6FILE AS4FILE AS6FILE < addresses > answers
 */
#include <GeoIP.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fputs("usage: geoip_asn_ref V4FILE V6FILE AS4FILE AS6FILE < addresses\n", stderr);
        return 2;
    }
    GeoIP *v4 = GeoIP_open(argv[1], GEOIP_MEMORY_CACHE);
    GeoIP *v6 = GeoIP_open(argv[2], GEOIP_MEMORY_CACHE);
    GeoIP *as4 = GeoIP_open(argv[3], GEOIP_MEMORY_CACHE);
    GeoIP *as6 = GeoIP_open(argv[4], GEOIP_MEMORY_CACHE);
    if (!v4 || !v6 || !as4 || !as6) {
        fputs("geoip_asn_ref: cannot open the databases\n", stderr);
        return 2;
    }
    /* The IPv4 file's records are Latin-1; the library gives them in UTF-8. */
    GeoIP_set_charset(as4, GEOIP_CHARSET_UTF8);
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        char *address = line + strspn(line, " \t\r");
        address[strcspn(address, " \t\r\n")] = '\0';
        if (*address == '\0')
            continue;
        const int ipv6 = strchr(address, ':') != NULL;
        const int id = ipv6 ? GeoIP_id_by_addr_v6(v6, address) : GeoIP_id_by_addr(v4, address);
        char *as = ipv6 ? GeoIP_name_by_addr_v6(as6, address) : GeoIP_name_by_addr(as4, address);
        const char *number = "--", *organisation = "";
        if (as) {
            char *space = strchr(as, ' ');
            number = as;
            if (space) {
                *space = '\0';
                organisation = space + 1;
            }
        }
        printf("%s\t%s\t%s\t%s\t%s\n", address, GeoIP_code_by_id(id), GeoIP_name_by_id(id), number, organisation);
        free(as);
    }
    GeoIP_delete(v4);
    GeoIP_delete(v6);
    GeoIP_delete(as4);
    GeoIP_delete(as6);
    return 0;
}
