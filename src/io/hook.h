// SPDX-License-Identifier: MIT
// A callback one listener sets, for as long as it holds the hold it was given: when the hold
// ends, the callback is gone, so nothing calls into a listener that has ended. Either side may
// end first: a hook that ends lets go of its hold, and a new listener takes the hook over.
#pragma once

#include <functional>
#include <utility>

namespace io {

template <typename Signature>
class Hook;

template <typename R, typename... Args>
class Hook<R(Args...)> {
  public:
    class [[nodiscard]] Hold {
      public:
        Hold() = default;
        ~Hold() { release(); }
        Hold(Hold&& other) noexcept : hook_(std::exchange(other.hook_, nullptr)) {
            if (hook_ != nullptr) hook_->hold_ = this;
        }
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                release();
                hook_ = std::exchange(other.hook_, nullptr);
                if (hook_ != nullptr) hook_->hold_ = this;
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The callback gone now, before the hold ends.
        void release() {
            if (hook_ == nullptr) return;
            hook_->f_ = nullptr;
            hook_->hold_ = nullptr;
            hook_ = nullptr;
        }

      private:
        friend class Hook;
        explicit Hold(Hook* hook) : hook_(hook) {}
        Hook* hook_ = nullptr;
    };

    Hook() = default;
    ~Hook() {
        if (hold_ != nullptr) hold_->hook_ = nullptr;
    }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    // Sets the callback until the returned hold ends; an earlier listener's hold lets go.
    Hold set(std::function<R(Args...)> f) {
        if (hold_ != nullptr) hold_->release();
        f_ = std::move(f);
        Hold hold(this);
        hold_ = &hold;  // moved out on return: the move constructor points it at the caller's
        return hold;
    }
    explicit operator bool() const { return static_cast<bool>(f_); }
    R operator()(Args... args) const { return f_(std::forward<Args>(args)...); }

  private:
    std::function<R(Args...)> f_;
    Hold* hold_ = nullptr;
};

}  // namespace io
