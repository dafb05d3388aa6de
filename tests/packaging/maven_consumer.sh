#!/usr/bin/env bash
# Installs the Maven artifacts of VERSION from ARTIFACTS into a throw-away local repository in
# WORK, and packages (mvn package) and runs the consumer project of CONSUMER with Maven offline
# against it, on a pty pair, as the README's recipe does:
#   maven_consumer.sh CONSUMER ARTIFACTS VERSION WORK
# The repository also links everything of Debian's /usr/share/maven-repo, where Debian's packages
# put Maven's plugins, so that nothing is fetched. MVN, CMAKE and SOCAT name the programs to use.
set -euo pipefail
consumer=$1 artifacts=$2 version=$3 work=$4
source "$(dirname "$0")/pty_pair.sh"

rm -rf "$work"
mkdir -p "$work/repository" "$work/tmp"
cp -rs /usr/share/maven-repo/. "$work/repository/"
"${CMAKE:-cmake}" -DARTIFACTS="$artifacts" -DVERSION="$version" -DREPOSITORY="$work/repository" \
  -P "$(dirname "$0")/../../cmake/maven_install.cmake"
cp -r "$consumer" "$work/consumer"
start_pty_pair "$work"

cd "$work/consumer"
MAVEN_OPTS="-Djava.io.tmpdir=$work/tmp" "${MVN:-mvn}" --offline --batch-mode --quiet \
  -Dstyle.color=never -Dmaven.repo.local="$work/repository" -Dserovix.version="$version" \
  package exec:java -Dexec.args="$work/port $work/peer" | tee "$work/out"
grep -q "moved 4096 bytes through $work/tmp/serovix-" "$work/out"
test -f target/serovix-consumer-1.jar
