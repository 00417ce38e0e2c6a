// The calling module is the loaded object whose segments hold the return address; what it
// imports is read from its dynamic section: the undefined symbols its relocations name.
#include "caller.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <mutex>

static_assert(sizeof(void*) == 8, "the callers' relocations are read as ELF64 with addends");

namespace standin::caller {
namespace {

// The imports that tell the generations apart, one bit each.
enum : unsigned { kClose = 1, kVersion = 2, kIndCal = 4, kAll = 7 };
struct Marker {
    const char* name;
    unsigned bit;
};
constexpr Marker kMarkers[] = {
    {"cCloseVandrel", kClose}, {"VersionVandrel", kVersion}, {"GetIndCal", kIndCal}};

// The modules seen: the address of a module's program headers (8-aligned and its own while it
// is loaded) with its imports in the three low bits. Filled from the front; when it is full, a
// module is read again at each call. Lookups take no lock. g_unloads is the loader's count of
// unloaded objects when the entries were read: when it has grown, an object may have left its
// place to another, and the table is emptied. Filling a slot and emptying the table happen
// under g_fill, so that an entry read under an older count never lands in a newer table.
constexpr int kSlots = 64;
std::atomic<std::uintptr_t> g_seen[kSlots];
std::atomic<unsigned long long> g_unloads{0};
std::mutex g_fill;

// Whether [p, p + size) lies within one loaded segment of the object.
bool inside(const dl_phdr_info* info, std::uintptr_t p, std::size_t size) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
        if (p >= lo && p - lo < ph.p_memsz && size <= ph.p_memsz - (p - lo))
            return true;
    }
    return false;
}

bool named(const char* name, std::size_t room, const char* wanted) {
    const std::size_t n = std::strlen(wanted);
    return n < room && std::memcmp(name, wanted, n + 1) == 0;
}

// The markers among the symbols that the object's relocations name and that it does not
// define itself.
unsigned imports_of(const dl_phdr_info* info) {
    const ElfW(Phdr)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = &info->dlpi_phdr[i];
    if (dynamic == nullptr)
        return 0;
    // glibc rewrites the addresses in a writable dynamic section to where the object lies in
    // memory; a read-only one, or another C library's, keeps them relative to the load address.
#ifdef __GLIBC__
    const bool moved = (dynamic->p_flags & PF_W) != 0;
#else
    const bool moved = false;
#endif
    const auto at = [&](ElfW(Addr) v) -> std::uintptr_t { return moved ? v : info->dlpi_addr + v; };
    std::uintptr_t symtab = 0, strtab = 0;
    std::size_t strsz = 0;
    std::uintptr_t table[2] = {0, 0}; // the relocations, and those of the procedure linkage
    std::size_t size[2] = {0, 0};
    bool plt_rela = true;
    const auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + dynamic->p_vaddr);
    for (; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symtab = at(d->d_un.d_ptr);
            break;
        case DT_STRTAB:
            strtab = at(d->d_un.d_ptr);
            break;
        case DT_STRSZ:
            strsz = d->d_un.d_val;
            break;
        case DT_RELA:
            table[0] = at(d->d_un.d_ptr);
            break;
        case DT_RELASZ:
            size[0] = d->d_un.d_val;
            break;
        case DT_JMPREL:
            table[1] = at(d->d_un.d_ptr);
            break;
        case DT_PLTRELSZ:
            size[1] = d->d_un.d_val;
            break;
        case DT_PLTREL:
            plt_rela = d->d_un.d_val == DT_RELA;
            break;
        default:
            break;
        }
    }
    if (symtab == 0 || strtab == 0 || !inside(info, strtab, strsz))
        return 0;
    unsigned found = 0;
    for (int t = 0; t < 2; ++t) {
        if (table[t] == 0 || (t == 1 && !plt_rela) || !inside(info, table[t], size[t]))
            continue;
        const auto* rela = reinterpret_cast<const ElfW(Rela)*>(table[t]);
        for (std::size_t k = 0; k < size[t] / sizeof(ElfW(Rela)); ++k) {
            const std::size_t s = ELF64_R_SYM(rela[k].r_info);
            const std::uintptr_t sym_at = symtab + s * sizeof(ElfW(Sym));
            if (s == 0 || !inside(info, sym_at, sizeof(ElfW(Sym))))
                continue;
            const auto* sym = reinterpret_cast<const ElfW(Sym)*>(sym_at);
            if (sym->st_shndx != SHN_UNDEF || sym->st_name >= strsz)
                continue;
            const char* name = reinterpret_cast<const char*>(strtab) + sym->st_name;
            for (const Marker& m : kMarkers)
                if (named(name, strsz - sym->st_name, m.name))
                    found |= m.bit;
        }
    }
    return found;
}

unsigned cached(std::uintptr_t key) {
    for (std::atomic<std::uintptr_t>& slot : g_seen) {
        const std::uintptr_t v = slot.load(std::memory_order_acquire);
        if (v == 0)
            break;
        if ((v & ~std::uintptr_t{kAll}) == key)
            return static_cast<unsigned>(v & kAll) | 8u;
    }
    return 0;
}

// Keeps the imports of the module at `key`, read while the loader had unloaded `unloads`
// objects.
void remember(std::uintptr_t key, unsigned imports, unsigned long long unloads) {
    const std::lock_guard<std::mutex> hold(g_fill);
    const unsigned long long seen = g_unloads.load(std::memory_order_relaxed);
    if (unloads < seen) // read before an unloading the table has seen already
        return;
    if (unloads > seen) {
        for (std::atomic<std::uintptr_t>& slot : g_seen)
            slot.store(0, std::memory_order_relaxed);
        g_unloads.store(unloads, std::memory_order_release);
    }
    if (cached(key) != 0) // another thread kept it meanwhile
        return;
    for (std::atomic<std::uintptr_t>& slot : g_seen) {
        if (slot.load(std::memory_order_relaxed) == 0) {
            slot.store(key | imports, std::memory_order_release);
            return;
        }
    }
}

struct Lookup {
    std::uintptr_t address;
    unsigned imports;
};

int visit(dl_phdr_info* info, std::size_t size, void* data) {
    auto* look = static_cast<Lookup*>(data);
    if (!inside(info, look->address, 1))
        return 0;
    const unsigned long long unloads =
        size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs ? info->dlpi_subs : 0;
    const auto key = reinterpret_cast<std::uintptr_t>(info->dlpi_phdr);
    const bool keyed = key != 0 && (key & kAll) == 0;
    // The entry counts when the table was not emptied before or while it was looked up.
    if (keyed && g_unloads.load(std::memory_order_acquire) == unloads) {
        const unsigned hit = cached(key);
        if (hit != 0 && g_unloads.load(std::memory_order_acquire) == unloads) {
            look->imports = hit & kAll;
            return 1;
        }
    }
    look->imports = imports_of(info);
    if (keyed)
        remember(key, look->imports, unloads);
    return 1;
}

unsigned imports(const void* return_address) {
    Lookup look{reinterpret_cast<std::uintptr_t>(return_address), 0};
    dl_iterate_phdr(visit, &look);
    return look.imports;
}

} // namespace

bool older_interface(const void* return_address) noexcept {
    return (imports(return_address) & kClose) != 0;
}

bool without_rank(const void* return_address) noexcept {
    return (imports(return_address) & (kIndCal | kVersion)) == kIndCal;
}

} // namespace standin::caller
