/*
 * Gives notifiees their default behaviour: the notification and exception handlers do nothing,
 * name() is empty and the activity accessors return null. Only isWeakReferenceIs() has work to do,
 * keeping the notifier's reference count in step with weak_.
 */
#include "Kiv/Notifiee.h"

namespace Kiv {

using NotifieeConst = PtrInterface::NotifieeConst;

NotifieeConst::~NotifieeConst() = default;

void NotifieeConst::kiv_bitSetIs(Kiv_BitSet v) { flags_ = v; }

Name NotifieeConst::name() const { return Name(); }

void NotifieeConst::handleNotification(ActivityConfig*) {}
void NotifieeConst::handleDefault(ActivityConfig*, AttributeId, bool) {}
void NotifieeConst::onAttribute(AttributeId) {}
void NotifieeConst::onNotification() {}
void NotifieeConst::onCollectionNotification(String8) {}
void NotifieeConst::onNotificationException() {}
void NotifieeConst::onNotificationException(AttributeId) {}
void NotifieeConst::handleNotificationException(AttributeId) {}
void NotifieeConst::handleNotificationException() {}
void NotifieeConst::onZeroReferences() {}

Activity* NotifieeConst::activityPtr() const { return nullptr; }
Activity* NotifieeConst::kivFwkActivity() { return nullptr; }
Activity const* NotifieeConst::kivFwkActivity() const { return nullptr; }
ActivitySm* NotifieeConst::actsm() { return nullptr; }

// The notifier pointer stays; only its reference comes and goes, so the
// destructor's release stays balanced by the weak reactor's class.
void NotifieeConst::isWeakReferenceIs(bool v) {
    // Setting the same value twice must not move the count twice. From a count of 3, true gives 2,
    // true again leaves 2, and false restores 3.
    if (v == weak_) return;
    weak_ = v;
    // Without a notifier only the flag changes, as there is no count to adjust.
    if (PtrInterface const* n = notifier_.ptr()) {
        if (v) {
            n->referencesDec();
        } else {
            n->referencesInc();
        }
    }
}

PtrInterface::Notifiee::~Notifiee() = default;

}  // namespace Kiv
