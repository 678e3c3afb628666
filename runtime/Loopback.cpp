/*
 * Joins two connections in one process, so that what one side's output commits arrives in the
 * other side's input. The constructor builds all four ends before linking them, the accessors hand
 * them out by their concrete types, and framesRead() drains an input into plain records.
 */
#include "runtime/Loopback.h"

namespace Kiv::NboAttrLog {

LoopbackPair::LoopbackPair(std::uint32_t capacity, std::uint32_t startOffset)
    : a_(newPtr<Connection>(Name("b"))), b_(newPtr<Connection>(Name("a"))) {
    a_->outIs(newPtr<Out>());
    a_->inIs(newPtr<In>(capacity, startOffset));
    b_->outIs(newPtr<Out>());
    b_->inIs(newPtr<In>(capacity, startOffset));
    a_->out()->peerInputIs(b_->in());
    b_->out()->peerInputIs(a_->in());
}

LoopbackPair::~LoopbackPair() {
    // Each output holds the other side's input: let go of both links.
    if (a_->out()) a_->out()->peerInputIs(Ptr<Connection::In>());
    if (b_->out()) b_->out()->peerInputIs(Ptr<Connection::In>());
}

// The cast relies on the constructor having installed an Out of this namespace on a_; the three
// accessors below rest on the same rule.
Ptr<Out> LoopbackPair::outA() const { return Ptr<Out>(static_cast<Out*>(a_->out().ptr())); }

Ptr<Out> LoopbackPair::outB() const { return Ptr<Out>(static_cast<Out*>(b_->out().ptr())); }

Ptr<In> LoopbackPair::inA() const { return Ptr<In>(static_cast<In*>(a_->in().ptr())); }

Ptr<In> LoopbackPair::inB() const { return Ptr<In>(static_cast<In*>(b_->in().ptr())); }

std::vector<DecodedFrame> framesRead(Ptr<In> const& in) {
    std::vector<DecodedFrame> frames;
    for (In::Frame kind; (kind = in->frameBegin()) != In::noFrame;) {
        DecodedFrame f;
        f.kind = kind;
        if (kind == In::messageFrame) {
            f.header = in->header();
            f.payload.resize(in->payloadSize());
            in->nextBytes(f.payload.data(), in->payloadSize());
        } else {
            f.marker = in->marker();
        }
        // Must precede the next frameBegin(), which answers noFrame while a frame is open and
        // would end the loop after one frame.
        in->frameEnd();
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace Kiv::NboAttrLog
