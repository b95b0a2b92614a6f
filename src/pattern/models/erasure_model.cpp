#include "pattern/models/erasure_model.h"

#include "pattern/models/exact_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/random_model.h"

namespace quarnel {

std::unique_ptr<ErasureModel> make_erasure_model(const ModelSettings& settings) {
  switch (settings.kind) {
    case ModelKind::random:
      break;
    case ModelKind::gilbert:
      return std::make_unique<GilbertModel>(settings.rate, settings.mean_burst, settings.seed);
    case ModelKind::exact:
      return std::make_unique<ExactModel>(settings.frames, settings.rate, settings.seed);
  }
  return std::make_unique<RandomModel>(settings.rate, settings.seed);
}

}  // namespace quarnel
