#pragma once
// Nothing may escape the C interface: every export runs its body through
// GuardExport, which turns any exception into the export's failure result.
#include "printport/config/ParamData.h"
#include "printport/front/Library.h"

namespace printport {

template <typename Result, typename Body>
Result GuardExport(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
void GuardExport(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// The guard every WritePrtData export runs first: the state to feed, or an
// empty reference when there is none or printing was stopped (the export
// returns -1).
inline CParamDataRef PrintDataTarget() {
    CParamDataRef ref = AcquireParamData();
    return ref && !ref->bPrintStopped.load() ? ref : nullptr;
}

}  // namespace printport
