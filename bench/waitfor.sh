# Sourced by the bench scripts. waitfor COMMAND SECONDS: polls COMMAND (evaluated) every tenth
# of a second until it succeeds (status 0) or SECONDS have passed (status 1).
waitfor() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt "$deadline" ]; do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}
