#pragma once
// The head status document handed to a status listener: per head with a
// board link its board state, head temperature and bank voltages, as the
// link's cached status last reported them.
#include "platform/text.h"
#include "printport/config/ParamData.h"

// "<PrintController><HeadStatus ...><PrintNozzleBank ... />...</HeadStatus>...</PrintController>"
// as UTF-16. Built by the status query thread once per cycle while a listener is registered.
platform::text::WideString BuildHeadStatusDocument(const CParamData& param);
