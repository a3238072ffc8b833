#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "client/server_address.h"

namespace {

std::string dotted(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// Dotted addresses, full, short and hexadecimal, and a name from the hosts
// file; the port is always 60000.
TEST(server_address, dotted_addresses_and_host_names_give_an_ipv4_address_on_port_60000) {
    struct {
        const char* typed;
        const char* address;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"},   {"127.1", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},    {"localhost", "127.0.0.1"},
    };
    for (auto c : cases) {
        sockaddr_in address;
        ASSERT_TRUE(resolve_server_address(c.typed, address)) << c.typed;
        EXPECT_EQ(address.sin_family, AF_INET) << c.typed;
        EXPECT_EQ(ntohs(address.sin_port), 60000) << c.typed;
        EXPECT_EQ(dotted(address), c.address) << c.typed;
    }
}

}  // namespace

namespace {

// A server left empty is this machine, found by its own host name.
TEST(server_address, an_empty_server_is_this_machine_by_its_host_name) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    sockaddr_in by_name;
    if (!resolve_server_address(name, by_name))
        GTEST_SKIP() << "this machine's name " << name << " does not resolve here";
    sockaddr_in empty;
    ASSERT_TRUE(resolve_server_address("", empty));
    EXPECT_EQ(empty.sin_family, AF_INET);
    EXPECT_EQ(ntohs(empty.sin_port), 60000);
    EXPECT_EQ(dotted(empty), dotted(by_name));
}

}  // namespace
