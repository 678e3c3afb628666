// The built library file as outside tools see it: the type-name table in the
// section .kiv.type, read from the ELF section headers, and the dynamic
// symbols, read with nm -D.
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A file that can't be opened gives an empty string and no error. sectionHeader then finds no ELF
// magic in it, and the test stops at its first ASSERT.
std::string fileBytes(char const* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A read that doesn't fit in the bytes gives a zeroed T instead of failing. The value is copied
// out because an offset in the file needn't be aligned for T.
template <class T>
T readAt(std::string const& bytes, std::size_t offset) {
    T value{};
    // The size is compared with what is left after offset, since offset + sizeof(T) could wrap
    // around for a huge offset taken from the file. The first condition keeps the subtraction from
    // wrapping.
    if (offset <= bytes.size() && sizeof(T) <= bytes.size() - offset) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The section header of the section named name, from a file of this
// program's own ELF class (the library is built alike).
std::optional<ElfW(Shdr)> sectionHeader(std::string const& bytes, char const* name) {
    auto const header = readAt<ElfW(Ehdr)>(bytes, 0);
    // A file that is too short leaves the header zeroed and fails on the magic. The class must
    // match because ElfW chooses the 32-bit or 64-bit layouts by this program, and the other
    // layout would be read wrongly.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
        return std::nullopt;
    }
    // e_shstrndx is the index of the section that holds the names of all sections; each sh_name
    // below is an offset into it.
    auto const names = readAt<ElfW(Shdr)>(bytes, header.e_shoff + header.e_shstrndx * sizeof(ElfW(Shdr)));
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        auto const section = readAt<ElfW(Shdr)>(bytes, header.e_shoff + i * sizeof(ElfW(Shdr)));
        std::size_t const at = names.sh_offset + section.sh_name;
        // The bound is checked first, and c_str() ends in a zero byte, so the comparison stops at
        // the end of the file at the latest.
        if (at < bytes.size() && std::strcmp(bytes.c_str() + at, name) == 0) return section;
    }
    return std::nullopt;
}

TEST(LibraryFileTest, KivTypeSectionHoldsTheQualifiedNamesInReverseDeclarationOrder) {
    std::string const bytes = fileBytes(KORRIN_LIBRARY);
    std::optional<ElfW(Shdr)> const section = sectionHeader(bytes, ".kiv.type");
    ASSERT_TRUE(section) << KORRIN_LIBRARY;
    EXPECT_EQ(section->sh_type, unsigned(SHT_PROGBITS));
    // Only these three flags are looked at: the section must be loaded and writable but not
    // executable, and other flags may be set.
    EXPECT_EQ(section->sh_flags & (SHF_ALLOC | SHF_WRITE | SHF_EXECINSTR), unsigned(SHF_ALLOC | SHF_WRITE));
    EXPECT_EQ(section->sh_addralign, 32u);
    EXPECT_EQ(section->sh_addr % 32, 0u);
    // Fourteen names, each starting at a multiple of 64. The last starts at 13 * 64 = 832 and has
    // 38 characters and a closing zero but no padding, so the size is 832 + 38 + 1 = 871.
    ASSERT_EQ(section->sh_size, 871u);
    // substr would quietly return less if the section ran past the end of the file, so this is
    // settled first.
    ASSERT_LE(section->sh_offset + section->sh_size, bytes.size());

    std::string const table = bytes.substr(section->sh_offset, section->sh_size);
    char const* const names[] = {
        "Hardware::PcieSwitch::StandalonePciBridgeStatusDir",
        "Hardware::PcieSwitch::StandalonePciBridgeConfigDir",
        "Hardware::PcieSwitch::PcieSwitchStatusDir",
        "Hardware::PcieSwitch::PcieSwitchConfigDir",
        "Hardware::PcieSwitch::PcieSwitchConfig",
        "Hardware::PcieSwitch::NonTransparentDevice",
        "Hardware::PcieSwitch::NonTransparentCommand",
        "Hardware::PcieSwitch::PcieSwitchStatus",
        "Hardware::PcieSwitch::BridgeStatus",
        "Hardware::PcieSwitch::BridgeConfig",
        "Hardware::PcieSwitch::BridgePort",
        "Hardware::PcieSwitch::PcieSwitchLocation",
        "Hardware::PcieSwitch::PcieSwitchModel",
        "Hardware::PcieSwitch::PcieSwitchFamily",
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        std::size_t const start = i * 64;
        // Slots are 64 bytes long except the last, which the end of the table cuts off at 871.
        std::size_t const end = std::min(start + 64, table.size());
        std::size_t const length = std::strlen(names[i]);
        EXPECT_EQ(table.substr(start, length), names[i]) << "at " << start;
        // The rest of a slot must be zero. BridgePort starts at 640 and has 32 characters, so 32
        // zero bytes follow it; the last name is followed by just one.
        EXPECT_EQ(table.substr(start + length, end - start - length), std::string(end - start - length, '\0'))
            << "after " << names[i];
    }
    EXPECT_EQ(table.find("Hardware::PcieSwitch::BridgePort"), 640u);
    EXPECT_EQ(table.back(), '\0');
    EXPECT_EQ(table.size() - 1, 832 + std::strlen("Hardware::PcieSwitch::PcieSwitchFamily"));
}

// The demangled names of the symbols nm lists with these options.
std::vector<std::string> symbols(char const* options) {
    // The shell runs this line, so the path is quoted and the options are passed as they stand.
    // Messages from nm are dropped, and a failed run shows only as an empty list.
    std::string const command = std::string("nm ") + options + " -C '" + KORRIN_LIBRARY + "' 2>/dev/null";
    // pclose is the deleter, so the pipe is closed on every way out; a null pipe is never passed
    // to it.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // "<address> <kind> <name>"
        std::size_t const kind = s.find(' ');
        // The name begins three characters after the first space: the space, the kind letter and
        // another space. In "0000 T f()" that space is at 4 and the name at 7. Lines too short for
        // this are skipped.
        if (kind == std::string::npos || kind + 3 > s.size()) continue;
        names.push_back(s.substr(kind + 3));
    }
    return names;
}

bool hasSymbolStarting(std::vector<std::string> const& names, std::string const& prefix) {
    // A prefix is enough, so one query can stand for any member of a class, as the one ending in
    // "_Type::" does below.
    return std::any_of(names.begin(), names.end(), [&](std::string const& n) { return n.starts_with(prefix); });
}

TEST(LibraryFileTest, ExportsTheModelAndItsAccessorsButNotTheDescriptorClasses) {
    std::vector<std::string> const exported = symbols("-D --defined-only");
    // Without this the checks for absent names further down would pass on an empty list, for
    // instance when nm can't be run.
    ASSERT_FALSE(exported.empty()) << "nm -D found nothing in " << KORRIN_LIBRARY;
    char const* const expected[] = {
        "Hardware::PcieSwitch::_fwkType_PcieSwitchFamily()",
        "Hardware::PcieSwitch::_fwkType_PcieSwitchModel()",
        "Hardware::PcieSwitch::_fwkType_PcieSwitchLocation()",
        "Hardware::PcieSwitch::BridgePort::_fwkType()",
        "Hardware::PcieSwitch::BridgeConfig::_fwkType()",
        "Hardware::PcieSwitch::BridgeStatus::_fwkType()",
        "Hardware::PcieSwitch::PcieSwitchStatus::_fwkType()",
        "Hardware::PcieSwitch::NonTransparentCommand::_fwkType()",
        "Hardware::PcieSwitch::NonTransparentDevice::_fwkType()",
        "Hardware::PcieSwitch::PcieSwitchConfig::_fwkType()",
        "Hardware::PcieSwitch::PcieSwitchConfigDir::_fwkType()",
        "Hardware::PcieSwitch::PcieSwitchStatusDir::_fwkType()",
        "Hardware::PcieSwitch::StandalonePciBridgeConfigDir::_fwkType()",
        "Hardware::PcieSwitch::StandalonePciBridgeStatusDir::_fwkType()",
        "Hardware::PcieSwitch::BridgeConfig::fwkType() const",
        "Hardware::PcieSwitch::BridgeStatus::fwkType() const",
        "Hardware::PcieSwitch::NonTransparentCommand::fwkType() const",
        "Hardware::PcieSwitch::StandalonePciBridgeStatusDir::fwkType() const",
        // The model classes.
        "Hardware::PcieSwitch::BridgeStatus::linkIs(bool)",
        "vtable for Hardware::PcieSwitch::BridgeStatus",
        "typeinfo for Hardware::PcieSwitch::PcieSwitchConfig",
        "Hardware::PcieSwitch::stringValue(Hardware::PcieSwitch::PcieSwitchFamily)",
    };
    for (char const* name : expected) EXPECT_TRUE(hasSymbolStarting(exported, name)) << name;
    for (std::string const& name : exported) {
        // Searched anywhere in the name, so vtables and typeinfo of the descriptor classes are
        // caught as well. Accessors such as _fwkType() don't match, because there "Type" follows a
        // k and not an underscore.
        EXPECT_EQ(name.find("_Type"), std::string::npos) << name;
        EXPECT_EQ(name.find("kivInitKorrin"), std::string::npos) << name;
    }

    // Hidden, not missing: the full symbol table has them.
    std::vector<std::string> const all = symbols("--defined-only");
    // These checks need the library's ordinary symbol table, which nm reads when -D isn't given; a
    // stripped library would fail them.
    EXPECT_TRUE(hasSymbolStarting(all, "kivInitKorrin()"));
    EXPECT_TRUE(hasSymbolStarting(all, "Hardware::PcieSwitch::BridgeConfig::_Type::"));
    // Covers the descriptors that stand beside their type with the suffix __Type, where the line
    // before covers those nested in a model class as _Type.
    EXPECT_TRUE(hasSymbolStarting(all, "vtable for Hardware::PcieSwitch::PcieSwitchFamily__Type"));
}

}  // namespace
