// SmbusOham::OhamDesc: an SMBus access descriptor, the entity that says how
// a switch's registers are reached over SMBus: which device, which bus and
// agent, address width, delays and timeout.
//
// Its name and device are fixed at construction; the device is held as a
// counted reference and compared by identity. Each of the ten later
// constructor values has a virtual setter, in constructor order, which
// stores the value it is given:
//
//   auto desc = Kiv::newPtr<SmbusOham::OhamDesc>("oham", device, Hardware::OvixAccelId(1), ...);
//   desc->busTimeoutIs(Hardware::SmbusTimeout::timeout100ms);
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "neighbours/AttrLogSa.h"
#include "neighbours/Smbus.h"

namespace SmbusOham {

class OhamDesc : public Neighbours::AttrLogEntity<OhamDesc> {
public:
    class KivNboAttrLogSa;

    OhamDesc(Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
             Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
             bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
             bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId);
    ~OhamDesc() override;

    Kiv::Ptr<Hardware::SmbusDevice> const& device() const noexcept { return device_; }
    Hardware::OvixAccelId ovixAccelId() const noexcept { return ovixAccelId_; }
    Hardware::SmbusId busId() const noexcept { return busId_; }
    Hardware::SmbusDeviceId deviceId() const noexcept { return deviceId_; }
    Hardware::SmbusAddrSize addrSize() const noexcept { return addrSize_; }
    bool writeNoStopReadCurrent() const noexcept { return writeNoStopReadCurrent_; }
    Hardware::SmbusDelay writeDelay() const noexcept { return writeDelay_; }
    Hardware::SmbusDelay readDelay() const noexcept { return readDelay_; }
    bool bug30005ExtraDelays() const noexcept { return bug30005ExtraDelays_; }
    Hardware::SmbusTimeout busTimeout() const noexcept { return busTimeout_; }
    Hardware::OvixAgentId smbusAgentId() const noexcept { return smbusAgentId_; }

    virtual void ovixAccelIdIs(Hardware::OvixAccelId v);
    virtual void busIdIs(Hardware::SmbusId v);
    virtual void deviceIdIs(Hardware::SmbusDeviceId v);
    virtual void addrSizeIs(Hardware::SmbusAddrSize v);
    virtual void writeNoStopReadCurrentIs(bool v);
    virtual void writeDelayIs(Hardware::SmbusDelay v);
    virtual void readDelayIs(Hardware::SmbusDelay v);
    virtual void bug30005ExtraDelaysIs(bool v);
    virtual void busTimeoutIs(Hardware::SmbusTimeout v);
    virtual void smbusAgentIdIs(Hardware::OvixAgentId v);

    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;

private:
    Kiv::Ptr<Hardware::SmbusDevice> device_;
    Hardware::OvixAccelId ovixAccelId_;
    Hardware::SmbusId busId_;
    Hardware::SmbusDeviceId deviceId_;
    Hardware::SmbusAddrSize addrSize_;
    bool writeNoStopReadCurrent_;
    Hardware::SmbusDelay writeDelay_;
    Hardware::SmbusDelay readDelay_;
    bool bug30005ExtraDelays_;
    Hardware::SmbusTimeout busTimeout_;
    Hardware::OvixAgentId smbusAgentId_;
};

class OhamDesc::KivNboAttrLogSa : public Neighbours::EntityStateMachine<OhamDesc> {
public:
    using EntityStateMachine::EntityStateMachine;
};

}  // namespace SmbusOham
