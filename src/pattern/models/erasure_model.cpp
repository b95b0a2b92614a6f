/*
 * Builds the one model a run uses, in two steps. A switch picks the class that draws the erasures
 * and hands it just the settings it needs; a packet wrapper then takes ownership of it when a
 * packet holds several frames. The wrapper gets no seed, so the randomness comes from the inner
 * model.
 */
#include "pattern/models/erasure_model.h"

#include "pattern/models/exact_model.h"
#include "pattern/models/gilbert_elliott_model.h"
#include "pattern/models/gilbert_model.h"
#include "pattern/models/markov4_model.h"
#include "pattern/models/packet_model.h"
#include "pattern/models/random_model.h"

namespace quarnel {

namespace {

std::unique_ptr<ErasureModel> make_unit_model(const ModelSettings& settings) {
  switch (settings.kind) {
    case ModelKind::random:
      break;
    case ModelKind::gilbert:
      return std::make_unique<GilbertModel>(settings.rate, settings.mean_burst, settings.seed);
    case ModelKind::exact:
      return std::make_unique<ExactModel>(settings.units, settings.rate, settings.seed);
    case ModelKind::gilbert_elliott:
      return std::make_unique<GilbertElliottModel>(settings.gilbert_elliott, settings.seed);
    case ModelKind::markov4:
      return std::make_unique<Markov4Model>(settings.markov4, settings.seed);
  }
  return std::make_unique<RandomModel>(settings.rate, settings.seed);
}

}  // namespace

std::unique_ptr<ErasureModel> make_erasure_model(const ModelSettings& settings) {
  std::unique_ptr<ErasureModel> model = make_unit_model(settings);
  // A packet size of 0 or 1 leaves the model unwrapped, deciding frame by frame.
  if (settings.frames_per_packet > 1) {
    return std::make_unique<PacketModel>(std::move(model), settings.frames_per_packet);
  }
  return model;
}

}  // namespace quarnel
