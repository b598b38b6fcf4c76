#pragma once

// Token counts of an assistant reply or of one step; the cache record is also the
// cache price of a model.

#include <base/json/declare.hpp>

namespace velquin::types {

struct AssistantMessageTokensCache {
    double read = 0;
    double write = 0;
};
BASE_JSON_DECLARE(AssistantMessageTokensCache);

struct AssistantMessageTokens {
    double input = 0;
    double output = 0;
    double reasoning = 0;
    AssistantMessageTokensCache cache;
};
BASE_JSON_DECLARE(AssistantMessageTokens);

}
