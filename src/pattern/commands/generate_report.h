// generate's one-line report on standard error: what was drawn, and beside
// it what the model gives in the long run, so that a user sees at once
// whether the parameters say what was meant.
#pragma once

#include <string>

#include "pattern/burst_count.h"
#include "pattern/models/model_settings.h"

namespace quarnel {

// `note`, when not empty, ends the line after a semicolon.
void print_generate_report(const BurstCount& drawn, const ModelSettings& model,
                           const std::string& note = "");

}  // namespace quarnel
