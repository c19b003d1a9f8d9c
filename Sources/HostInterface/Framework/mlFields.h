// Module fields: named values that a module exposes; a change notifies the owning module.
// Fields are used on their module's thread; the container owns them, and a field pointer stays
// valid as long as its container (the module) lives.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ml {

class Base;
class FieldContainer;
class Module;

class Field {
 public:
  virtual ~Field();
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& getName() const { return _name; }
  FieldContainer* getFieldContainer() const { return _container; }
  // The value as text ("true"/"false", the item name, the number, ...).
  virtual std::string getStringValue() const = 0;
  // Tells the owning module that the field changed: calls its handleNotification(this) unless the
  // module has notifications switched off. Every set of a value touches, also with an equal value.
  void touch();

 protected:
  Field(FieldContainer* container, std::string name);

 private:
  FieldContainer* _container;
  std::string _name;
};

class BoolField : public Field {
 public:
  BoolField(FieldContainer* container, std::string name);
  void setBoolValue(bool value);
  bool getBoolValue() const { return _value; }
  std::string getStringValue() const override;

 private:
  bool _value = false;
};

class IntField : public Field {
 public:
  IntField(FieldContainer* container, std::string name);
  void setIntValue(int value);
  int getIntValue() const { return _value; }
  std::string getStringValue() const override;

 private:
  int _value = 0;
};

// A choice among named items; item i has the value i. A new field holds item 0.
class EnumField : public Field {
 public:
  EnumField(FieldContainer* container, std::string name, const char* const items[],
            std::size_t numItems);
  // Selects the item with that value. A value that names no item is reported through the error
  // output and ignored (the field keeps its item and does not notify).
  void setEnumValue(int value);
  int getEnumValue() const { return _value; }
  // Selects the item of that name; false (and no change) when there is none.
  bool setStringValue(const std::string& itemName);
  std::size_t getNumItems() const { return _items.size(); }
  const std::string& getItemName(std::size_t i) const { return _items[i]; }
  std::string getStringValue() const override;

 private:
  std::vector<std::string> _items;
  int _value = 0;
};

// Holds a non-owning pointer to a Base object (for example a processor's data object).
class BaseField : public Field {
 public:
  BaseField(FieldContainer* container, std::string name);
  void setBaseValue(Base* value);
  Base* getBaseValue() const { return _value; }
  std::string getStringValue() const override;

 private:
  Base* _value = nullptr;
};

// Owns the fields of one module, in the order they were added.
class FieldContainer {
 public:
  explicit FieldContainer(Module* owner);
  ~FieldContainer();
  FieldContainer(const FieldContainer&) = delete;
  FieldContainer& operator=(const FieldContainer&) = delete;

  // Each add returns the new field, owned by the container; null (with a report through the error
  // output) when a field of that name exists already or the name is null or empty.
  BoolField* addBool(const char* name);
  IntField* addInt(const char* name);
  EnumField* addEnum(const char* name, const char* const items[], std::size_t numItems);
  BaseField* addBase(const char* name);

  std::size_t getNumFields() const { return _fields.size(); }
  Field* getField(std::size_t index) const;
  // The field of that name, or null.
  Field* getField(const std::string& name) const;
  Module* getOwner() const { return _owner; }

 private:
  template <typename F, typename... Args>
  F* add(const char* name, Args&&... args);

  Module* _owner;
  std::vector<std::unique_ptr<Field>> _fields;
};

}  // namespace ml
