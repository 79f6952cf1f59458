# The demo corpus, which scripts/demo and scripts/demo-picture both make:
# demo_corpus BUILD FOLDER writes it into FOLDER with BUILD/ramulex-corpus.
demo_corpus() {
    "$1/ramulex-corpus" --out "$2" --run-version demo --corpus demo --phones 6 --leaves 5 \
        --sentences 60 --frames 300 --seed 1 -M D-D -I 8 -T 1
}
