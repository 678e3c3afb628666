/*
 * Derives an entity's path names and its attribute in the parent from the parent link, and gives
 * the base class's answers to the attribute-log hooks, which are null, false or no action.
 */
#include "Kiv/Entity.h"

#include "Kiv/Demuxer.h"

namespace Kiv {

Entity::~Entity() { NboAttrLog::unifiedEntityIdDel(this); }

// Setting the present parent again does nothing; otherwise the link changes first, so handleParent
// already sees the new parent.
void Entity::parentIs(Ptr<Entity> const& p) {
    if (p.ptr() == parent_) return;
    parent_ = p.ptr();
    handleParent(p);
}

// Searches the attribute queue of the parent's type for parentAttrId_; null without a parent, a
// type or a match.
Ptr<KivAttr const> Entity::parentAttr() const {
    KivType const* type = parent_ ? parent_->fwkType() : nullptr;
    if (!type) return nullptr;
    for (KivType::AttributeQueue::IteratorConst it(&type->attributeQ()); it.ptr(); it.advance()) {
        if (it.ptr()->id() == parentAttrId_) return it.ptr();
    }
    return nullptr;
}

namespace {
// Recurses up to the root, which alone applies the flag: c under b under a gives "/a/b/c" with it
// and "a/b/c" without. The parent chain must end, or the recursion would not.
String8 namePath(Entity const& e, bool leadingSeparator) {
    Ptr<Entity> parent = e.parent();
    if (parent) return namePath(*parent, leadingSeparator) + "/" + e.name().string();
    return leadingSeparator ? "/" + e.name().string() : e.name().string();
}
}  // namespace

String8 Entity::uriPath() const { return namePath(*this, true); }

String8 Entity::fullName() const { return namePath(*this, false); }

String8 Entity::attributeString(AttributeId id) const {
    switch (id) {
    case 0:
        return "fwkKey";
    case 1:
        return "name";
    case 2:
        return "parent";
    case 6:
        return "isNondestructing";
    case 154:
        return "kivHasAttrLogInterface";
    default:
        return format("attribute %d", static_cast<int>(id));
    }
}

void Entity::kivNotifieeAdapterIs(Ptr<Entity const> const&) {}

Ptr<Entity::KivNboAttrLogSa> Entity::kivNboAttrLogSa(Ptr<NboAttrLog::Out const> const&) const { return nullptr; }

bool Entity::kivHasAttrLogInterface() const { return false; }

Ptr<Entity::KivNboAttrLogSa> Entity::kivNboAttrLogSa(Ptr<NboAttrLog::Out const> const&) { return nullptr; }

Ptr<Entity::KivNboAttrLogSa> Entity::kivNboAttrLogSaForMsgChannel(Ptr<KivNboAttrLogSa> const&) const {
    return nullptr;
}

ValidPtr<Entity::KivNboAttrLogSa> Entity::kivNboAttrLogSaIs(PtrInterface::NotifieeConst::Kiv_BitSet, unsigned,
                                                           Ptr<NboAttrLog::Out> const&, PtrInterface*) {
    return Ptr<KivNboAttrLogSa>();
}

Ptr<Entity::KivNboAttrLogSa> Entity::kivNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const&) { return nullptr; }

Entity::NotifieeConst::~NotifieeConst() = default;

// Null is written as a bare word and a name in quotes, so sequenceToValueOfPtr can tell an entity
// named null from no entity.
String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const&) {
    if (!entity) return String8("null");
    return valueToStrep(entity->fullName());
}

}  // namespace Kiv
