// The configuration layer destroys links it never creates; a weak stand-in keeps
// these tests free of the link layer (the real deleter wins when it is linked).
#include "printport/config/ParamData.h"

__attribute__((weak)) void CudpDeleter::operator()(Cudp*) const {}
