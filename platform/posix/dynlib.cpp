/*
 * Loads a shared library under a name that may be written for Windows, and keeps its handle until
 * the owning object is destroyed. The requested name is first expanded into candidates, then each
 * candidate is tried beside the executable and through the loader's own search, and the first
 * success wins. On failure the caller gets null and, if it asked for one, a single reason chosen
 * from all the attempts.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

#include "platform/module.h"

namespace platform {

namespace {

// Ignores ASCII case, so "FOO.DLL" matches too; a name of exactly ".dll" also counts.
bool endsWithDll(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return tail == ".dll";
}

// The file names to try, in order, for one library name.
std::vector<std::string> candidateNames(const std::string& name) {
    if (!endsWithDll(name)) {
        return {name};
    }
    // "plugins/Foo.dll" gives stem "plugins/Foo", folder "plugins/" and base "Foo", so the list is
    // "plugins/Foo.dll", "plugins/libFoo.so", "plugins/Foo.so". The folder keeps its slash so that
    // the parts join directly.
    const std::string stem = name.substr(0, name.size() - 4);
    const size_t cut = stem.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : stem.substr(0, cut + 1);
    const std::string base = cut == std::string::npos ? stem : stem.substr(cut + 1);
    return {name, folder + "lib" + base + ".so", folder + base + ".so"};
}

}  // namespace

DynamicLibrary::DynamicLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

DynamicLibrary::~DynamicLibrary() {
    if (m_handle != nullptr) {
        // Addresses obtained from symbol() must not be used after this, as the library may be
        // unmapped.
        dlclose(m_handle);
    }
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error != nullptr) {
            *error = "empty library name";
        }
        return nullptr;
    }
    const std::string exeFolder = folderOf(executablePath());
    std::string firstError;
    for (const std::string& candidate : candidateNames(name)) {
        std::vector<std::string> attempts;
        // Only a bare name is looked up beside the executable; one with a slash is used by dlopen
        // as a path, without a search.
        if (candidate.find('/') == std::string::npos && !exeFolder.empty()) {
            attempts.push_back(exeFolder + "/" + candidate);
        }
        attempts.push_back(candidate);
        for (const std::string& attempt : attempts) {
            // RTLD_NOW makes unresolved functions fail here, where the next name can still be
            // tried, and not at a later call.
            if (void* handle = dlopen(attempt.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                std::string path = attempt;
                // Report the file that was actually loaded when the search found it.
                link_map* map = nullptr;
                if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
                    map->l_name[0] != '\0') {
                    path = map->l_name;
                }
                return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
            }
            // Keep the first reason, unless a later one says more than "not found".
            const char* why = dlerror();
            if (why != nullptr && (firstError.empty() || (firstError.find("No such file") != std::string::npos &&
                                                          std::string(why).find("No such file") == std::string::npos))) {
                firstError = why;
            }
        }
    }
    if (error != nullptr) {
        *error = "cannot load " + name + (firstError.empty() ? std::string() : ": " + firstError);
    }
    return nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (m_handle == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(m_handle, name);
}

}  // namespace platform
