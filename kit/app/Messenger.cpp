/*
 * Turns a team, a looper token and a handler token into a delivered message. The constructors only
 * record these three numbers; sending looks the target up afresh, so a messenger may outlive its
 * target. A target in this process is found in LooperRegistry and gets a heap copy in its queue,
 * while any other goes through SendToTeam. For a local answer the copy carries a LocalReply, on
 * which the sender sleeps until the receiver answers.
 */
#include "kit/app/Messenger.h"

#include "kit/app/Handler.h"
#include "kit/app/Looper.h"
#include "kit/app/LooperPort.h"
#include "kit/app/ReplyChannel.h"
#include "kit/app/Roster.h"
#include "kit/app/TeamLink.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A sender in this process waiting for its answer.
class LocalReply : public ReplyChannel {
public:
    // Moves the answer out, so call it once per channel. Testing finished_ keeps an answer that
    // came before the wait from being missed.
    BMessage Wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
        return std::move(reply_);
    }

protected:
    status_t Deliver(const BMessage& reply) override {
        std::lock_guard lock(mutex_);
        reply_ = reply;
        finished_ = true;
        done_.notify_all();
        return B_OK;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    BMessage reply_;
};

} // namespace

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
    // A handler's own looper wins over the given one. Without either, the members keep their
    // defaults, and SendMessage refuses the team_ of -1.
    const BLooper* target =
        handler != nullptr && handler->Looper() != nullptr ? handler->Looper() : looper;
    if (target == nullptr) {
        if (result != nullptr)
            *result = B_BAD_HANDLER;
        return;
    }
    team_ = CurrentTeam();
    looperToken_ = target->Token();
    // A looper named as its own handler gets the same token as no handler, so both ways of
    // addressing it compare equal.
    handlerToken_ =
        handler == nullptr || handler == target ? B_LOOPER_ITSELF_TOKEN : handler->Token();
    if (result != nullptr)
        *result = B_OK;
}

BMessenger::BMessenger(const BLooper* looper) : BMessenger(nullptr, looper) {}

BMessenger::BMessenger(team_id team, int32_t looperToken, int32_t handlerToken)
    : team_(team), looperToken_(looperToken), handlerToken_(handlerToken) {}

BMessenger::BMessenger(const char* signature, team_id team, status_t* result) {
    // Stands for each failure below: a bad signature, a roster that cannot be locked or a team not
    // listed.
    status_t status = B_BAD_TEAM_ID;
    std::vector<team_id> teams;
    if (signature != nullptr && BRoster().GetAppList(signature, &teams) == B_OK) {
        // The list is in start order, so this picks the instance that started first.
        if (team < 0 && !teams.empty())
            team = teams.front();
        if (team > 0 && std::find(teams.begin(), teams.end(), team) != teams.end()) {
            team_ = team;
            looperToken_ = B_APPLICATION_TOKEN;
            handlerToken_ = B_LOOPER_ITSELF_TOKEN;
            status = B_OK;
        }
    }
    if (result != nullptr)
        *result = status;
}

bool BMessenger::IsTargetLocal() const {
    return team_ == CurrentTeam();
}

bool BMessenger::IsValid() const {
    if (team_ <= 0)
        return false;
    if (IsTargetLocal()) {
        std::shared_ptr<LooperPort> port = LooperRegistry::Process().Find(looperToken_);
        return port && !port->Queue().IsClosed();
    }
    struct stat st {};
    std::string path = TeamSocketPath(team_);
    // Signal 0 delivers nothing and only probes the process, so a socket file left behind by a
    // dead team does not count.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           kill(team_, 0) == 0;
}

BLooper* BMessenger::Target(BHandler** handler) const {
    if (handler != nullptr)
        *handler = nullptr;
    if (!IsTargetLocal())
        return nullptr;
    std::shared_ptr<LooperPort> port = LooperRegistry::Process().Find(looperToken_);
    BLooper* looper = port ? port->Looper() : nullptr;
    if (looper != nullptr && handler != nullptr)
        *handler = handlerToken_ == B_LOOPER_ITSELF_TOKEN ? looper
                                                          : looper->HandlerForToken(handlerToken_);
    return looper;
}

status_t BMessenger::SendMessage(const BMessage* message) const {
    if (message == nullptr)
        return B_BAD_VALUE;
    // Checked first, since an unset team would otherwise go to SendToTeam and come back as
    // B_BAD_TEAM_ID.
    if (team_ <= 0)
        return B_BAD_PORT_ID;
    if (!IsTargetLocal())
        return SendToTeam(team_, looperToken_, handlerToken_, *message, nullptr);
    std::shared_ptr<LooperPort> port = LooperRegistry::Process().Find(looperToken_);
    if (!port)
        return B_BAD_PORT_ID;
    // Post takes ownership even when it fails, so the copy must not be touched or deleted
    // afterwards.
    auto* copy = new BMessage(*message);
    copy->SetTargetToken(handlerToken_);
    return port->Post(copy);
}

status_t BMessenger::SendMessage(uint32_t what) const {
    BMessage message(what);
    return SendMessage(&message);
}

status_t BMessenger::SendMessage(const BMessage* message, BMessage* reply) const {
    if (message == nullptr || reply == nullptr)
        return B_BAD_VALUE;
    if (team_ <= 0)
        return B_BAD_PORT_ID;
    if (!IsTargetLocal())
        return SendToTeam(team_, looperToken_, handlerToken_, *message, reply);
    std::shared_ptr<LooperPort> port = LooperRegistry::Process().Find(looperToken_);
    if (!port)
        return B_BAD_PORT_ID;
    // Tested before posting, because the calling thread would sleep in Wait while being the one
    // that has to handle the message.
    if (port->WouldDeadlock())
        return B_MESSAGE_TO_SELF;
    auto channel = std::make_shared<LocalReply>();
    auto* copy = new BMessage(*message);
    copy->SetTargetToken(handlerToken_);
    copy->SetReplyChannel(channel);
    if (status_t status = port->Post(copy); status != B_OK)
        return status;
    *reply = channel->Wait();
    reply->SetIsReply(true);
    return B_OK;
}

status_t BMessenger::SendMessage(uint32_t what, BMessage* reply) const {
    BMessage message(what);
    return SendMessage(&message, reply);
}
