/* The reference for bench/cli_locate.sh: what varnoth-cli locate does, with
 * the GeoIP legacy C library in its memory-cache mode. Reads addresses one a
 * line (the first field), looks each up in the IPv4 or the IPv6 database and
 * prints the address, the country code and the name, TAB-separated.
 *
 *   geoip_bulk_ref V4FILE V6FILE < addresses > answers
 */
#include <GeoIP.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: geoip_bulk_ref V4FILE V6FILE < addresses\n", stderr);
        return 2;
    }
    GeoIP *v4 = GeoIP_open(argv[1], GEOIP_MEMORY_CACHE);
    GeoIP *v6 = GeoIP_open(argv[2], GEOIP_MEMORY_CACHE);
    if (!v4 || !v6) {
        fputs("geoip_bulk_ref: cannot open the databases\n", stderr);
        return 2;
    }
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        char *address = line + strspn(line, " \t\r");
        address[strcspn(address, " \t\r\n")] = '\0';
        if (*address == '\0')
            continue;
        const int id = strchr(address, ':') ? GeoIP_id_by_addr_v6(v6, address) : GeoIP_id_by_addr(v4, address);
        printf("%s\t%s\t%s\n", address, GeoIP_code_by_id(id), GeoIP_name_by_id(id));
    }
    GeoIP_delete(v4);
    GeoIP_delete(v6);
    return 0;
}
