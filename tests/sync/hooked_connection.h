// A connection for the phase tests that hands out the real connection's queries
// with a hook in front of `fbquery`: before every call is passed on, `before`
// runs with the call's name ("Open", "Next", "Post", "FieldByName json", ...) and
// the real query, so a test can make one chosen call fail (memory that runs out
// on the second closing's body, say) while every other call reaches the real
// database.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "store/query.h"

namespace quorbin::testing {

using QueryHook = std::function<void(std::string_view call, const Query& real)>;

class HookedQuery final : public Query {
 public:
  HookedQuery(Query& real, QueryHook before) : real_(real), before_(std::move(before)) {}

  void Close() override {
    Call("Close");
    real_.Close();
  }
  void SetText(std::string statement) override {
    Call("SetText");
    real_.SetText(std::move(statement));
  }
  void Open() override {
    Call("Open");
    real_.Open();
  }
  void First() override {
    Call("First");
    real_.First();
  }
  void Next() override {
    Call("Next");
    real_.Next();
  }
  bool AtEnd() const override { return real_.AtEnd(); }
  const ColumnValue& FieldByName(std::string_view name) const override {
    Call("FieldByName " + std::string(name));
    return real_.FieldByName(name);
  }
  const ColumnValue& Field(std::size_t position) const override { return real_.Field(position); }
  void Edit() override {
    Call("Edit");
    real_.Edit();
  }
  void SetInteger(std::string_view column, std::int32_t value) override {
    Call("SetInteger");
    real_.SetInteger(column, value);
  }
  void SetString(std::string_view column, std::string_view value) override {
    Call("SetString");
    real_.SetString(column, value);
  }
  void Post() override {
    Call("Post");
    real_.Post();
  }
  void Cancel() override { real_.Cancel(); }

 private:
  void Call(std::string_view name) const {
    if (before_) before_(name, real_);
  }

  Query& real_;
  QueryHook before_;
};

class HookedConnection final : public Connection {
 public:
  HookedConnection(Connection& real, QueryHook before)
      : real_(real), fbquery_(real.fbquery(), std::move(before)) {}

  Query& fbquery() override { return fbquery_; }
  Query& fbquery2() override { return real_.fbquery2(); }
  void Commit() override { real_.Commit(); }

 private:
  Connection& real_;
  HookedQuery fbquery_;
};

}  // namespace quorbin::testing
