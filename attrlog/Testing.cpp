/*
 * Keeps one probe pointer for the whole process; a later install replaces it, and null turns the
 * reports off.
 */
#include "attrlog/Testing.h"

#include "attrlog/StateMachine.h"

namespace Hardware::PcieSwitch {

namespace {
Testing::WriterProbe probe = nullptr;
}

void Testing::writerProbeIs(WriterProbe p) noexcept { probe = p; }

void attrlog_detail::writerReached(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::AttributeId id) {
    if (probe) probe(sa, id);
}

}  // namespace Hardware::PcieSwitch
