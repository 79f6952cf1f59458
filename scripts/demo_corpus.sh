# The demo corpus, which scripts/demo and scripts/demo-picture both make:
# demo_corpus ROOT FOLDER writes it into FOLDER with ROOT/build/ramulex-corpus.
demo_corpus() {
    "$1/build/ramulex-corpus" --out "$2" --version demo --corpus demo --phones 6 --leaves 5 \
        --sentences 60 --frames 300 --seed 1 -M D-D -I 8 -T 1
}
