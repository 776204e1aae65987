# The folders of core/src from the bottom up, and for each the folders its files may include.
# Only the host includes market/, scanner/ or trade/.
set(KELVARO_CORE_FOLDERS platform model solana jupiter feeds gate_listing scanner market trade)
set(KELVARO_LAYER_platform platform)
set(KELVARO_LAYER_model platform model)
set(KELVARO_LAYER_solana platform solana)
set(KELVARO_LAYER_jupiter platform model jupiter)
set(KELVARO_LAYER_feeds platform model jupiter feeds)
set(KELVARO_LAYER_gate_listing platform model gate_listing)
set(KELVARO_LAYER_scanner platform model scanner)
set(KELVARO_LAYER_market platform model jupiter feeds gate_listing market)
set(KELVARO_LAYER_trade platform model jupiter solana trade)
