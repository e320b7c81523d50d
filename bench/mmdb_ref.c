/* The reference for bench/cli_asn.sh: what varnoth-cli locate does with one
 * .mmdb country file, on libmaxminddb (MMDB_MODE_MMAP). Reads addresses one a
 * line (the first field), parses each with inet_pton, looks it up with
 * MMDB_lookup_sockaddr and prints what varnoth-cli's tsv prints: the address,
 * the country code (country.iso_code or country_code) and its name from the
 * GeoIP legacy library's table, TAB-separated (-- and N/A for none).
 *
 *   mmdb_ref FILE.mmdb < addresses > answers
 */
#include <GeoIP.h>
#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>

#include <stdio.h>
#include <string.h>

static int code_of(MMDB_entry_s *entry, char code[3])
{
    MMDB_entry_data_s data;
    if ((MMDB_get_value(entry, &data, "country", "iso_code", NULL) == MMDB_SUCCESS && data.has_data)
        || (MMDB_get_value(entry, &data, "country_code", NULL) == MMDB_SUCCESS && data.has_data)) {
        if (data.type == MMDB_DATA_TYPE_UTF8_STRING && data.data_size == 2) {
            memcpy(code, data.utf8_string, 2);
            code[2] = '\0';
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: mmdb_ref FILE.mmdb < addresses\n", stderr);
        return 2;
    }
    MMDB_s mmdb;
    if (MMDB_open(argv[1], MMDB_MODE_MMAP, &mmdb) != MMDB_SUCCESS) {
        fputs("mmdb_ref: cannot open the database\n", stderr);
        return 2;
    }
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        char *address = line + strspn(line, " \t\r");
        address[strcspn(address, " \t\r\n")] = '\0';
        if (*address == '\0')
            continue;
        struct sockaddr_in v4 = {0};
        struct sockaddr_in6 v6 = {0};
        const struct sockaddr *socket = NULL;
        if (inet_pton(AF_INET, address, &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            socket = (const struct sockaddr *)&v4;
        } else if (inet_pton(AF_INET6, address, &v6.sin6_addr) == 1) {
            v6.sin6_family = AF_INET6;
            socket = (const struct sockaddr *)&v6;
        } else {
            continue;
        }
        int error = MMDB_SUCCESS;
        MMDB_lookup_result_s result = MMDB_lookup_sockaddr(&mmdb, socket, &error);
        char code[3];
        if (error == MMDB_SUCCESS && result.found_entry && code_of(&result.entry, code)) {
            const int id = GeoIP_id_by_code(code);
            printf("%s\t%s\t%s\n", address, code, id > 0 ? GeoIP_name_by_id(id) : "N/A");
        } else {
            printf("%s\t--\tN/A\n", address);
        }
    }
    MMDB_close(&mmdb);
    return 0;
}
