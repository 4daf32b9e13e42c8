// The one table of command keys against what is built from it and what
// describes it: the menu on row 24, the man page's KEYS list and the
// README's table of keys.
#include "display/command_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dorvan {
namespace {

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The keys as the documents name them.
std::vector<std::string> table_keys() {
    std::vector<std::string> keys;
    for (const command_key& k : command_keys) keys.push_back(k.key == ' ' ? "space" : std::string(1, k.key));
    return keys;
}

TEST(CommandKeys, TheMenuIsTheTablesEntriesInOrder) {
    EXPECT_STREQ(command_menu, "<d=Dash> <f=Faults> <c=Custom> < =Clear> <t=Test> <x=Exit>");
    EXPECT_EQ(menu_width, 58);
}

struct key_case {
    const char* name;
    char key;
    key_action action;
};

void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

class KeyActions : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyActions, AreTheTables) { EXPECT_EQ(action_of(GetParam().key), GetParam().action); }

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyActions,
    ::testing::Values(key_case{"d", 'd', key_action::dashboard}, key_case{"upper_d", 'D', key_action::dashboard},
                      key_case{"f", 'f', key_action::fault_screen}, key_case{"upper_c", 'C', key_action::custom_screen},
                      key_case{"space", ' ', key_action::blank_fields}, key_case{"upper_t", 'T', key_action::self_test},
                      key_case{"x", 'x', key_action::exit}, key_case{"upper_x", 'X', key_action::exit},
                      key_case{"q", 'q', key_action::none}, key_case{"nul", '\0', key_action::none},
                      key_case{"second_code_of_a_cursor_key", '\x82', key_action::none},
                      key_case{"at_sign", '@', key_action::none}),
    [](const auto& info) { return std::string(info.param.name); });

// ".TP" then ".B key" in the KEYS section, in order.
TEST(CommandKeys, TheManPageListsEveryKeyOfTheTableInItsOrder) {
    const std::string page = read_file(DORVAN_MAN_PAGE);
    const auto start = page.find("\n.SH KEYS\n");
    ASSERT_NE(start, std::string::npos);
    const auto end = page.find("\n.SH ", start + 1);
    std::istringstream section(page.substr(start, end - start));
    std::vector<std::string> listed;
    std::string line, before;
    while (std::getline(section, line)) {
        if (before == ".TP" && line.rfind(".B ", 0) == 0) listed.push_back(line.substr(3));
        before = line;
    }
    EXPECT_EQ(listed, table_keys());
}

// The rows of the table under "Keys" in the README: | `d` | ... or | space |.
TEST(CommandKeys, TheReadmeTableListsEveryKeyOfTheTableInItsOrder) {
    const std::string readme = read_file(DORVAN_README);
    EXPECT_NE(readme.find(command_menu), std::string::npos) << "the README's picture shows the menu";
    const auto start = readme.find("| Key | Does |");
    ASSERT_NE(start, std::string::npos);
    std::istringstream table(readme.substr(start));
    std::vector<std::string> listed;
    std::string line;
    std::getline(table, line);  // the heading
    std::getline(table, line);  // its rule
    while (std::getline(table, line) && line.rfind("| ", 0) == 0) {
        std::string key = line.substr(2, line.find(" |", 2) - 2);
        if (key.size() == 3 && key.front() == '`' && key.back() == '`') key = key.substr(1, 1);
        listed.push_back(key);
    }
    EXPECT_EQ(listed, table_keys());
}

}  // namespace
}  // namespace dorvan
