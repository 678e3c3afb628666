#include "attrlog/OwnedChild.h"

#include "Kiv/Demuxer.h"
#include "Kiv/NboAttrLogIn.h"
#include "attrlog/StateMachine.h"

namespace Hardware::PcieSwitch {

void child_detail::writeReferencedId(Out const& out, Kiv::Entity* referenced) {
    unsigned long long const id =
        referenced ? referenced->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out.ptr()), true, true, true).value()
                   : 0;
    out << id;
}

void writeCreationBody(child_detail::Out const& out, Fru::PciHam const& ham) {
    out << ham.name().string();
    out << ham.offset();
    out << ham.size();
    out << ham.filename();
    out << ham.deviceName().string();
    out << ham.pciDeviceStatusDirName();
    out << ham.address();
    out << ham.pciId();
    out << ham.terminateOnHardwareRemoval();
}

// A pin is named after its id by the peer.
void writeCreationBody(child_detail::Out const& out, Hardware::Gpio::PinStatus const& pin) {
    out << pin.pinName();
    out << pin.id();
    out << pin.count();
}

void writeCreationBody(child_detail::Out const& out, Hardware::Gpio::PinConfig const& pin) {
    out << pin.pinName();
    out << pin.id();
    out << pin.count();
    out << static_cast<int>(pin.activeType());
    out << static_cast<int>(pin.direction());
    out << pin.defaultVal();
}

void writeCreationBody(child_detail::Out const& out, SmbusOham::OhamDesc const& desc) {
    out << desc.name().string();
    child_detail::writeReferencedId(out, desc.device().ptr());
    out << desc.ovixAccelId();
    out << desc.busId();
    out << desc.deviceId();
    out << static_cast<int>(desc.addrSize());
    out << desc.writeNoStopReadCurrent();
    out << static_cast<int>(desc.writeDelay());
    out << static_cast<int>(desc.readDelay());
    out << desc.bug30005ExtraDelays();
    out << static_cast<int>(desc.busTimeout());
    out << desc.smbusAgentId();
}

}  // namespace Hardware::PcieSwitch

namespace Hardware::PcieSwitch::attrlog_detail {

void writeClearMessage(Kiv::StreamAdapter const& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                       Kiv::AttributeId attr) {
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), -attr, 0, 0, 0, 0});
    out << Kiv::Connection::Out::messageBegin;
    out << Kiv::Connection::Out::messageEnd;
}

namespace {

// The peer names one state machine of its own by an id: a child announced
// under an id that another child's state machine here holds from the peer,
// one of the same type and name under another parent, is that one announced
// again (its old parent's state machine went there and the entity was
// mounted again). The old binding gives the id up; any other holder (the
// child's own parent, a sibling, an entity of another kind) is left to
// refuse it. The child's entity is asked for only where another state
// machine holds the id from the peer: a neighbour's state machine finds its
// entity by a cast, and a fresh id (the whole of an initial sync) needs none.
void giveUpReannouncedId(Kiv::NboAttrLog::Demuxer& demux, Kiv::EntityId const& id,
                         Kiv::Entity::KivNboAttrLogSa const& childSa) {
    Kiv::Ptr<Kiv::StreamAdapter> const other = demux.reactor(id);
    if (!other || !other->isBoundFromPeer()) return;
    Kiv::Entity const* const child = childSa.kivNotifierEntity();
    if (!child) return;
    Kiv::Entity* const e = other->kivNotifierEntity();
    if (!e || !e->parent() || e->parent() == child->parent()) return;
    if (e->fwkType() != child->fwkType() || !(e->fwkName() == child->fwkName())) return;
    if (auto* const old = dynamic_cast<Kiv::Entity::KivNboAttrLogSa*>(other.ptr())) old->doRemountSelf(nullptr);
}

}  // namespace

bool bindChildFromInput(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                        Kiv::Entity::KivNboAttrLogSa& childSa) {
    Kiv::Ptr<Kiv::NboAttrLog::In> const in = out->reverseLog();
    if (!in) return false;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> const demux = Kiv::demuxFor(Kiv::Ptr<Kiv::NboAttrLog::In const>(in.ptr()));
    auto const at = in->readPosition();
    Kiv::EntityId const id = in->nextEntityId();
    // A member this side made and announced comes back under the id this
    // side gave it, which its state machine holds already.
    bool const held = demux && childSa.entityId() == id && demux->reactor(id).ptr() == &childSa;
    if (!held && demux) giveUpReannouncedId(*demux, id, childSa);
    if (!held) childSa.doEntityIdIs(id, demux, true);
    // An even id is this side's own numbering: the peer's id for the child
    // gives way to it in the input.
    if ((sa.entityId().low() & 1) == 0) in->entityIdAtIs(at, sa.entityId());
    childSa.flagIs(Kiv::StreamAdapterFlag::resyncMark, false);
    return true;
}

}  // namespace Hardware::PcieSwitch::attrlog_detail
