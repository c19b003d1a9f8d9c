/*
 * Stores a module's named values and reports each accepted change to the module that owns them. A
 * setter writes its value first and then calls touch, which goes from the field through its
 * container to the owner and calls the owner's handler directly. The container's add functions
 * share one template that checks the name, builds the field with a pointer back to the container
 * and keeps it in a list, which both lookups read. Rejected enum values and field names go to the
 * error output instead of throwing.
 */
#include "Framework/mlFields.h"

#include <utility>

#include "Framework/mlErrorOutput.h"
#include "Framework/mlModule.h"

namespace ml {

// ---- Field ------------------------------------------------------------------------------------

Field::Field(FieldContainer* container, std::string name)
    : _container(container), _name(std::move(name)) {}

Field::~Field() = default;

// The handler runs inside the setter that called touch, before that setter returns, so a handler
// that sets a field again nests another notification. Without a container, or with a container
// that has no owner, nothing is notified.
void Field::touch() {
  Module* owner = _container ? _container->getOwner() : nullptr;
  if (owner && owner->isHandleNotificationOn()) owner->handleNotification(this);
}

// ---- BoolField --------------------------------------------------------------------------------

BoolField::BoolField(FieldContainer* container, std::string name)
    : Field(container, std::move(name)) {}

void BoolField::setBoolValue(bool value) {
  // Stored before touch, so that a handler reading the field sees the new value.
  _value = value;
  touch();
}

std::string BoolField::getStringValue() const {
  return _value ? "true" : "false";
}

// ---- IntField ---------------------------------------------------------------------------------

IntField::IntField(FieldContainer* container, std::string name)
    : Field(container, std::move(name)) {}

void IntField::setIntValue(int value) {
  _value = value;
  touch();
}

std::string IntField::getStringValue() const {
  return std::to_string(_value);
}

// ---- EnumField --------------------------------------------------------------------------------

// A null item list, or a null item in it, gives items without a name ("").
EnumField::EnumField(FieldContainer* container, std::string name, const char* const items[],
                     std::size_t numItems)
    : Field(container, std::move(name)) {
  _items.reserve(items ? numItems : 0);
  for (std::size_t i = 0; items && i < numItems; ++i) _items.emplace_back(items[i] ? items[i] : "");
}

void EnumField::setEnumValue(int value) {
  // With three items, 0 to 2 pass, while 3 and -1 are reported and leave the field as it was.
  if (value < 0 || static_cast<std::size_t>(value) >= _items.size()) {
    const Module* owner = getFieldContainer() ? getFieldContainer()->getOwner() : nullptr;
    const std::string reason = "Value " + std::to_string(value) + " names no item of field '" +
                               getName() + "' (" + std::to_string(_items.size()) +
                               " items); the value is ignored.";
    MLErrorOutput.printAndNotify(ML_ERROR_MESSAGE, "ML", "Function=", "EnumField::setEnumValue", 0,
                                 reason.c_str(), __FILE__, __LINE__, owner, nullptr);
    return;
  }
  _value = value;
  touch();
}

// Compares exactly, including case, and takes the first match if two items share a name. Unlike
// setEnumValue, a miss is told only through the return value.
bool EnumField::setStringValue(const std::string& itemName) {
  for (std::size_t i = 0; i < _items.size(); ++i) {
    if (_items[i] == itemName) {
      _value = static_cast<int>(i);
      touch();
      return true;
    }
  }
  return false;
}

// A field without items has no current item and reads "".
std::string EnumField::getStringValue() const {
  // Both setters store only valid indices and the start value is 0, so this test fails only when
  // the item list is empty.
  return static_cast<std::size_t>(_value) < _items.size() ? _items[static_cast<std::size_t>(_value)]
                                                          : std::string();
}

// ---- BaseField --------------------------------------------------------------------------------

BaseField::BaseField(FieldContainer* container, std::string name)
    : Field(container, std::move(name)) {}

void BaseField::setBaseValue(Base* value) {
  _value = value;
  touch();
}

// The type name of the object held, or "" when there is none.
std::string BaseField::getStringValue() const {
  // Calls into the held object, so that object must stay alive for as long as the field points to
  // it.
  return _value ? std::string(_value->getTypeIdName()) : std::string();
}

// ---- FieldContainer ---------------------------------------------------------------------------

FieldContainer::FieldContainer(Module* owner) : _owner(owner) {}

FieldContainer::~FieldContainer() = default;

template <typename F, typename... Args>
F* FieldContainer::add(const char* name, Args&&... args) {
  const char* problem = nullptr;
  if (!name || name[0] == '\0') {
    // Tested first because building a std::string from a null name is undefined; the lookup below
    // runs only for a usable name.
    problem = "A field needs a name; no field was added.";
  } else if (getField(std::string(name))) {
    problem = "A field of that name exists already; no field was added.";
  }
  if (problem) {
    const std::string reason = std::string(problem) + " (name: '" + (name ? name : "") + "')";
    MLErrorOutput.printAndNotify(ML_ERROR_MESSAGE, "ML", "Function=", "FieldContainer::add", 0,
                                 reason.c_str(), __FILE__, __LINE__, _owner, nullptr);
    return nullptr;
  }
  auto field = std::make_unique<F>(this, std::string(name), std::forward<Args>(args)...);
  // Taken before the move empties the unique_ptr. The pointer stays good when the vector grows,
  // since only the owning pointers are relocated, not the fields.
  F* result = field.get();
  _fields.push_back(std::move(field));
  return result;
}

BoolField* FieldContainer::addBool(const char* name) {
  return add<BoolField>(name);
}

IntField* FieldContainer::addInt(const char* name) {
  return add<IntField>(name);
}

EnumField* FieldContainer::addEnum(const char* name, const char* const items[],
                                   std::size_t numItems) {
  return add<EnumField>(name, items, numItems);
}

BaseField* FieldContainer::addBase(const char* name) {
  return add<BaseField>(name);
}

Field* FieldContainer::getField(std::size_t index) const {
  return index < _fields.size() ? _fields[index].get() : nullptr;
}

Field* FieldContainer::getField(const std::string& name) const {
  for (const auto& field : _fields) {
    // Names are unique because add refuses duplicates, so the first match is the only one.
    if (field->getName() == name) return field.get();
  }
  return nullptr;
}

}  // namespace ml
