// The compiler runtime's guard of function-local statics and its emulated
// thread-local storage, on Win32 primitives that leave nothing behind.
//
// The toolchain's own versions sit on its POSIX thread emulation, which
// allocates a TLS slot, an event and a duplicated thread handle per module
// copy and per thread that touches it, and frees none of them when a library
// is unloaded: a host that loads and frees the library a thousand times runs
// out of TLS slots. Being linked ahead of the runtime's archives, these
// definitions take the place of the toolchain's in every binary of the build.
// The lock and condition variable below are statically initialised (no
// handle); the storage lives in one fiber-local slot, freed with its
// per-thread blocks when the module is unloaded. So is the runtime's emergency
// pool for exceptions, which it would leave on the heap at every unload.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/Common.h"

// This binary's own image.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace __gnu_cxx {
// Frees the C++ runtime's emergency pool for exceptions (some 71 KB, made at load).
void __freeres();
}  // namespace __gnu_cxx

namespace {

// --- function-local statics ---

SRWLOCK g_guardLock = SRWLOCK_INIT;                     // guards the pending bytes of every guard
CONDITION_VARIABLE g_guardDone = CONDITION_VARIABLE_INIT;  // an initialisation ended or was abandoned

// Byte 0 of a guard: the static is initialised (the compiler reads it inline);
// byte 1: a thread is initialising it.
unsigned char* guardBytes(void* guard) { return static_cast<unsigned char*>(guard); }

// --- thread-local storage ---

// The compiler's descriptor of one thread-local variable.
struct EmutlsObject {
    uintptr_t size;
    uintptr_t align;
    uintptr_t index;  // 1-based slot in each thread's block, 0 until first use
    const void* templ;  // initial bytes, nullptr: zeros
};

// A thread's variables, by index - 1.
struct ThreadBlock {
    size_t size;
    void* data[1];
};

SRWLOCK g_tlsLock = SRWLOCK_INIT;  // guards g_flsIndex's allocation and g_variables
DWORD g_flsIndex = FLS_OUT_OF_INDEXES;
uintptr_t g_variables = 0;  // indexes handed out

void freeBlock(ThreadBlock* block) {
    for (size_t i = 0; i < block->size; ++i) {
        if (block->data[i] != nullptr) {
            std::free(static_cast<void**>(block->data[i])[-1]);
        }
    }
    std::free(block);
}

void WINAPI onThreadEnd(void* block) {
    if (block != nullptr) {
        freeBlock(static_cast<ThreadBlock*>(block));
    }
}

DWORD flsIndex() {
    AcquireSRWLockExclusive(&g_tlsLock);
    if (g_flsIndex == FLS_OUT_OF_INDEXES) {
        g_flsIndex = FlsAlloc(onThreadEnd);
    }
    const DWORD index = g_flsIndex;
    ReleaseSRWLockExclusive(&g_tlsLock);
    if (index == FLS_OUT_OF_INDEXES) {
        std::abort();  // as the toolchain's own: no storage, no way on
    }
    return index;
}

// A variable's storage: its address is kept one pointer before it, for free.
void* allocateVariable(const EmutlsObject& object) {
    const size_t align = object.align > sizeof(void*) ? object.align : sizeof(void*);
    void* raw = std::malloc(object.size + sizeof(void*) + align - 1);
    if (raw == nullptr) {
        std::abort();
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(uintptr_t{align} - 1);
    void* variable = reinterpret_cast<void*>(start);
    static_cast<void**>(variable)[-1] = raw;
    if (object.templ != nullptr) {
        std::memcpy(variable, object.templ, object.size);
    } else {
        std::memset(variable, 0, object.size);
    }
    return variable;
}

// When a library is unloaded, after its static destructors: the slot and
// every thread's block go (the system calls onThreadEnd for each), and so
// does the runtime's emergency pool, which it never frees itself. A program's
// threads may still run while it exits, and at process exit everything goes anyway.
__attribute__((destructor)) void freeRuntimeState() {
    const bool library = reinterpret_cast<HMODULE>(&__ImageBase) != GetModuleHandleW(nullptr);
    if (!library || platform::win32::processExiting()) {
        return;
    }
    if (g_flsIndex != FLS_OUT_OF_INDEXES) {
        FlsFree(g_flsIndex);
        g_flsIndex = FLS_OUT_OF_INDEXES;
    }
    __gnu_cxx::__freeres();
}

}  // namespace

extern "C" {

int __cxa_guard_acquire(uint64_t* guard) {
    unsigned char* bytes = guardBytes(guard);
    if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0) {
        return 0;
    }
    AcquireSRWLockExclusive(&g_guardLock);
    for (;;) {
        if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0) {
            ReleaseSRWLockExclusive(&g_guardLock);
            return 0;
        }
        if (bytes[1] == 0) {
            bytes[1] = 1;
            ReleaseSRWLockExclusive(&g_guardLock);
            return 1;
        }
        SleepConditionVariableSRW(&g_guardDone, &g_guardLock, INFINITE, 0);
    }
}

void __cxa_guard_release(uint64_t* guard) {
    unsigned char* bytes = guardBytes(guard);
    AcquireSRWLockExclusive(&g_guardLock);
    bytes[1] = 0;
    __atomic_store_n(&bytes[0], 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&g_guardLock);
    WakeAllConditionVariable(&g_guardDone);
}

void __cxa_guard_abort(uint64_t* guard) {
    unsigned char* bytes = guardBytes(guard);
    AcquireSRWLockExclusive(&g_guardLock);
    bytes[1] = 0;
    ReleaseSRWLockExclusive(&g_guardLock);
    WakeAllConditionVariable(&g_guardDone);
}

void* __emutls_get_address(EmutlsObject* object) {
    uintptr_t index = __atomic_load_n(&object->index, __ATOMIC_ACQUIRE);
    if (index == 0) {
        AcquireSRWLockExclusive(&g_tlsLock);
        index = object->index;
        if (index == 0) {
            index = ++g_variables;
            __atomic_store_n(&object->index, index, __ATOMIC_RELEASE);
        }
        ReleaseSRWLockExclusive(&g_tlsLock);
    }
    const DWORD slot = flsIndex();
    // FlsGetValue leaves the thread's last error alone only if told to.
    const DWORD lastError = GetLastError();
    auto* block = static_cast<ThreadBlock*>(FlsGetValue(slot));
    if (block == nullptr || block->size < index) {
        const size_t size = index + 16;
        auto* grown = static_cast<ThreadBlock*>(std::calloc(1, sizeof(ThreadBlock) + size * sizeof(void*)));
        if (grown == nullptr) {
            std::abort();
        }
        grown->size = size;
        if (block != nullptr) {
            std::memcpy(grown->data, block->data, block->size * sizeof(void*));
            std::free(block);
        }
        block = grown;
        FlsSetValue(slot, block);
    }
    void*& variable = block->data[index - 1];
    if (variable == nullptr) {
        variable = allocateVariable(*object);
    }
    SetLastError(lastError);
    return variable;
}

void __emutls_register_common(EmutlsObject* object, uintptr_t size, uintptr_t align, const void* templ) {
    if (object->size < size) {
        object->size = size;
        object->templ = nullptr;
    }
    if (object->align < align) {
        object->align = align;
    }
    if (templ != nullptr && size == object->size) {
        object->templ = templ;
    }
}

}  // extern "C"
