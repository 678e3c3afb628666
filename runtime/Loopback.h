// Kiv::NboAttrLog::LoopbackPair: two attribute-log connections joined back
// to back, A's output feeding B's input and B's output feeding A's, with a
// decoder of the frames an input has received. Tests and the fuzz program
// use it in place of a peer:
//
//   Kiv::NboAttrLog::LoopbackPair pair(64, 60);  // 64-byte rings, start at 60
//   pair.outA()->nextHeaderIs(h);
//   ...
//   for (auto const& f : Kiv::NboAttrLog::framesRead(pair.inB())) check(f);
//
// Capacity and start offset are the rings'; free space, ready flag and piece
// size are set on the outputs (Kiv/Connection.h). It is not the framework's
// interface.
#pragma once

#include <cstdint>
#include <vector>

#include "Kiv/NboAttrLogIn.h"
#include "Kiv/NboAttrLogOut.h"

namespace Kiv::NboAttrLog {

class LoopbackPair {
public:
    static constexpr std::uint32_t defaultCapacity = 0x20000;

    explicit LoopbackPair(std::uint32_t capacity = defaultCapacity, std::uint32_t startOffset = 0);
    ~LoopbackPair();

    LoopbackPair(LoopbackPair const&) = delete;
    LoopbackPair& operator=(LoopbackPair const&) = delete;

    // Connection A's peer is named "b", B's "a".
    Ptr<Connection> const& a() const noexcept { return a_; }
    Ptr<Connection> const& b() const noexcept { return b_; }
    Ptr<Out> outA() const;
    Ptr<Out> outB() const;
    Ptr<In> inA() const;
    Ptr<In> inB() const;

    // Writes one message on A (the header, token 1, write(outA()), token 3)
    // and begins the frame at B's read position, which it returns; null when
    // no whole frame waits there.
    template <class Write>
    Ptr<In> messageAToB(MsgHeader const& header, Write&& write) const {
        Ptr<Out> const out = outA();
        out->nextHeaderIs(header);
        out << Connection::Out::messageBegin;
        write(out);
        out << Connection::Out::messageEnd;
        Ptr<In> in = inB();
        return in->frameBegin() == In::messageFrame ? in : Ptr<In>();
    }

private:
    Ptr<Connection> a_;
    Ptr<Connection> b_;
};

// One received frame as the decoder found it.
struct DecodedFrame {
    In::Frame kind = In::noFrame;
    MsgHeader header;             // of a message
    TransactionMarker marker;     // of a marker
    std::vector<unsigned char> payload;
};

// Reads every whole frame waiting in the input, in order, and moves past
// them. The refusal of a malformed frame passes out, the frame left unread.
std::vector<DecodedFrame> framesRead(Ptr<In> const& in);

}  // namespace Kiv::NboAttrLog
