/*
 * Records the objects a command will touch, and makes a misuse fail the buffer when it runs.
 */
#include "exec/Command.h"

namespace mtl::exec {

void Command::use(const Object* object) {
    if (object != nullptr) mUses.push_back(ObjectUse{object->serial(), object->label(), object->kind()});
}

void MisuseCommand::execute() const { throw CommandFailure(CommandBufferError::Internal, mMessage); }

}  // namespace mtl::exec
